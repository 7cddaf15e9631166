// kestra board save FILE and kestra board restore FILE DIR: a whole board in
// one archive, and a board directory made again from one.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "board/board.h"
#include "board/snapshot.h"
#include "board_archive.h"
#include "command.h"
#include "file_io.h"

namespace kestra_tool {
namespace {

// Both subcommands write into this one object: file and json serve save and restore, dir and force
// only restore.
struct Options {
  std::string file;
  std::string dir;
  bool force = false;
  bool json = false;
} o;

// A folder of the host's temporary space for an archive on its way to
// standard output or from standard input, removed again at the end.
class Passage {
 public:
  // Failure is kept in why_ and not thrown, so a caller has to test ok() before using Archive(),
  // which would otherwise name a file in the root directory.
  Passage() {
    // A TMPDIR that is set but empty counts as not set and gives /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kestra-XXXXXX";
    if (::mkdtemp(dir.data()) != nullptr) {
      // Set only once the folder exists, so the destructor removes nothing that was not made here.
      dir_ = dir;
    } else {
      // Cutting at the last slash leaves the parent for the message: /tmp/kestra-XXXXXX becomes
      // /tmp.
      why_ = "cannot make a temporary folder in " + dir.substr(0, dir.rfind('/')) + ": " +
             std::strerror(errno);
    }
  }
  ~Passage() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // A copy would remove the folder while the first object still uses it.
  Passage(const Passage&) = delete;
  Passage& operator=(const Passage&) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::string& why() const { return why_; }
  std::string Archive() const { return dir_ + "/board.tar.zst"; }

 private:
  std::string dir_;
  std::string why_;
};

// The refusals that depend only on the options and the terminal come before AttachBoard, so they
// touch no board.
int Save() {
  const bool to_stdout = IsStandardStream(o.file);
  if (to_stdout && o.json) {
    return UsageError("--json prints on standard output, which carries the archive: name a FILE");
  }
  if (to_stdout && ::isatty(STDOUT_FILENO) != 0) {
    return UsageError("standard output is a terminal: redirect it, or name a FILE");
  }
  if (!AttachBoard()) return kExitFailed;
  // An archive for standard output is made whole first: a failed save puts
  // nothing out.
  std::optional<Passage> passage;
  // The folder is made only when standard output is the target. passage is declared at function
  // level so that the folder lasts until the archive has been copied out.
  if (to_stdout && !passage.emplace().ok()) return Fail(passage->why());
  const std::string path = to_stdout ? passage->Archive() : o.file;
  std::string error;
  if (!sim::board::SaveBoard(path, &error)) return Fail(error);
  if (to_stdout && !CopyToStandardOutput(path, &error)) return Fail(error);
  const std::string board = sim::board::Directory();
  if (o.json) return PrintJson({{"board", board}, {"archive", o.file}});
  // Standard output carries the archive itself when saved there.
  std::fprintf(to_stdout ? stderr : stdout, "saved board %s to %s\n", board.c_str(),
               StreamName(o.file, "output").c_str());
  return kExitDone;
}

// Every mention of from in text, given as to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // from must not be empty, or find would match at every position and the loop would not end; the
  // path passed by Restore never is.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Goes past the inserted text, so that a replacement containing from is not itself replaced
    // again and again.
    at += to.size();
  }
  return text;
}

// RestoreBoard works from a path, so an archive on standard input is first copied whole into a
// temporary folder, which goes away on every return.
int Restore() {
  const bool from_stdin = IsStandardStream(o.file);
  std::optional<Passage> passage;
  if (from_stdin && !passage.emplace().ok()) return Fail(passage->why());
  const std::string path = from_stdin ? passage->Archive() : o.file;
  std::string error;
  if (from_stdin && !CopyStandardInput(path, &error)) return Fail(error);
  if (!sim::board::RestoreBoard(path, o.dir, o.force, &error)) {
    // The temporary path means nothing to the user and is gone once the command ends, so messages
    // name the stream instead.
    return Fail(from_stdin ? Replaced(error, path, "standard input") : error);
  }
  if (o.json) return PrintJson({{"board", o.dir}, {"archive", o.file}});
  std::printf("restored board %s from %s\n", o.dir.c_str(), StreamName(o.file, "input").c_str());
  return kExitDone;
}

}  // namespace

// Called by AddBoard with its own group, which makes these kestra board save and kestra board
// restore.
void AddBoardArchive(CLI::App& board) {
  CLI::App* save = AddCommand(board, "save", "write the whole board into one archive FILE", Save);
  save->add_option("FILE", o.file,
                   "the archive (a tar file compressed with zstd); - for standard output")
      ->required();
  AddJson(save, &o.json);
  save->footer(
      "The archive holds register memory, shared areas, registry, named objects,\n"
      "the board's file system and the flash image; sparse files stay sparse.\n"
      "Processes that change the board meanwhile wait until it is saved:\n"
      "  kestra --board /tmp/b board save /tmp/b.tar.zst\n"
      "  kestra --board /tmp/b board save - | kestra board restore - /tmp/b3");
  CLI::App* restore =
      AddCommand(board, "restore", "make board directory DIR from archive FILE", Restore);
  restore
      ->add_option("FILE", o.file, "an archive written by kestra board save; - for standard input")
      ->required();
  restore->add_option("DIR", o.dir, "the board directory to make")->required();
  restore->add_flag("--force", o.force, "replace DIR when it holds a board (or nothing)");
  AddJson(restore, &o.json);
  restore->footer(
      "A damaged, truncated or foreign archive is refused and leaves no board:\n"
      "  kestra board restore /tmp/b.tar.zst /tmp/b2");
}

}  // namespace kestra_tool
