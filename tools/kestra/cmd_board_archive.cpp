// kestra board save FILE and kestra board restore FILE DIR: a whole board in
// one archive, and a board directory made again from one.
#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/snapshot.h"
#include "board_archive.h"
#include "command.h"

namespace kestra_tool {
namespace {

struct Options {
  std::string file;
  std::string dir;
  bool force = false;
  bool json = false;
} o;

int Save() {
  if (!AttachBoard()) return kExitFailed;
  std::string error;
  if (!sim::board::SaveBoard(o.file, &error)) return Fail(error);
  if (o.json) return PrintJson({{"board", sim::board::Directory()}, {"archive", o.file}});
  std::printf("saved board %s to %s\n", sim::board::Directory().c_str(), o.file.c_str());
  return kExitDone;
}

int Restore() {
  std::string error;
  if (!sim::board::RestoreBoard(o.file, o.dir, o.force, &error)) return Fail(error);
  if (o.json) return PrintJson({{"board", o.dir}, {"archive", o.file}});
  std::printf("restored board %s from %s\n", o.dir.c_str(), o.file.c_str());
  return kExitDone;
}

}  // namespace

void AddBoardArchive(CLI::App& board) {
  CLI::App* save = AddCommand(board, "save", "write the whole board into one archive FILE", Save);
  save->add_option("FILE", o.file, "the archive (a tar file compressed with zstd)")->required();
  AddJson(save, &o.json);
  save->footer(
      "The archive holds register memory, shared areas, registry, named objects,\n"
      "the board's file system and the flash image; sparse files stay sparse.\n"
      "Processes that change the board meanwhile wait until it is saved:\n"
      "  kestra --board /tmp/b board save /tmp/b.tar.zst");
  CLI::App* restore =
      AddCommand(board, "restore", "make board directory DIR from archive FILE", Restore);
  restore->add_option("FILE", o.file, "an archive written by kestra board save")->required();
  restore->add_option("DIR", o.dir, "the board directory to make")->required();
  restore->add_flag("--force", o.force, "replace DIR when it holds a board (or nothing)");
  AddJson(restore, &o.json);
  restore->footer(
      "A damaged, truncated or foreign archive is refused and leaves no board:\n"
      "  kestra board restore /tmp/b.tar.zst /tmp/b2");
}

}  // namespace kestra_tool
