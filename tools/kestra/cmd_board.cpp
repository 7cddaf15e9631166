// kestra board: creating a simulated module, showing it, its registry and
// its fault switches.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/disk_space.h"
#include "board/faults.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "board_archive.h"
#include "command.h"
#include "file_io.h"
#include "os/host_file.h"
#include "os/registry_api.h"
#include "tree_removal.h"
#include "variants.h"

namespace kestra_tool {
namespace {

// Faults named with this prefix are not in the switch table: the rest of the name is a memory
// block, as in refuse-map:GPIO1.
constexpr char kRefuseMapPrefix[] = "refuse-map:";

// Known names are tried first, then a number of at most 32 bits. *variant is left alone on
// failure, so the caller's default survives.
bool ParseVariant(const std::string& text, std::uint32_t* variant) {
  for (const NamedVariant& v : kVariants) {
    if (text == v.name) {
      *variant = v.value;
      return true;
    }
  }
  unsigned long long n = 0;
  // A leading minus is refused here whatever ParseNumber makes of it, and a value above 32 bits
  // would lose its upper half in the cast below.
  if (!ParseNumber(text, &n) || text[0] == '-' || n > 0xFFFFFFFFu) return false;
  *variant = static_cast<std::uint32_t>(n);
  return true;
}

// The file board.bin is what marks a directory as a board. A lookup that fails counts as no board,
// since the error code is dropped.
bool IsBoard(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(dir) / "board.bin", ec);
}

// The whole of a file, or false with *error saying why.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  if (IsStandardStream(path)) return ReadInput(path, bytes, error);
  int why = 0;
  if (sim::os::ReadHostFile(path, bytes, &why)) return true;
  *error = "cannot read " + path + ": " + std::strerror(why);
  return false;
}

// A new directory beside dir for the board to be built in.
bool MakeStaging(const std::string& dir, std::string* staging, std::string* error) {
  namespace fs = std::filesystem;
  // The staging directory goes beside dir and not into temporary space, because a rename cannot
  // cross file systems.
  const fs::path target = fs::absolute(fs::path(dir)).lexically_normal();
  // A path such as /tmp/b/ keeps an empty last part, so its parent_path is only /tmp/b; taking the
  // parent twice gives /tmp, the same as for /tmp/b.
  const fs::path parent =
      target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  // What a create killed on the way left goes first: its process is gone.
  const std::string prefix = "." + target.filename().string() + ".new-";
  // Leftovers are collected first and removed after the loop, because the iterator need not cope
  // with entries vanishing while it runs.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    if (leaf.compare(0, prefix.size(), prefix) != 0) continue;
    // In .b.new-1234-AbCdEf the number starts right after the prefix and strtol stops at the next
    // dash, giving 1234.
    const long pid = std::strtol(leaf.c_str() + prefix.size(), nullptr, 10);
    // Signal 0 only tests for the process. ESRCH means it is gone; any other error, such as EPERM
    // for another user's process, leaves the directory alone, since a create may still be at work
    // there.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      stale.push_back(it->path());
    }
  }
  for (const fs::path& p : stale) RemoveTreeNow(p.string());
  // Errors from making or listing the parent are dropped here: if it cannot be used, mkdtemp fails
  // in it and errno gives the reason.
  ec.clear();
  // mkdtemp writes over the XXXXXX in place, so it needs a writable string. The process ID in the
  // name is what a later sweep reads.
  std::string name = (parent / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (ec || ::mkdtemp(name.data()) == nullptr) {
    *error = "cannot create a directory in " + parent.string() + ": " +
             (ec ? ec.message() : std::strerror(errno));
    if (errno == ENOSPC) *error = sim::board::NoSpaceMessage(parent.string());
    return false;
  }
  *staging = name;
  return true;
}

// Puts the board built in staging at dir in one step: over an old board
// the two change places and the old one goes after (its names at once, its
// disk blocks a moment later).
bool MoveIntoPlace(const std::string& staging, const std::string& dir, bool replacing,
                   std::string* error) {
  // The exchange swaps both names atomically, so dir names a whole board at every moment. It needs
  // both paths to exist; for a new board plain rename serves, which also accepts an empty
  // directory as its target.
  const int r = replacing
                    ? ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE)
                    : ::rename(staging.c_str(), dir.c_str());
  if (r != 0) {
    *error = "cannot move the new board into " + dir + ": " + std::strerror(errno);
    return false;
  }
  // After the exchange the staging name belongs to the old board, so this removes the old one and
  // not the new.
  if (replacing) RemoveTreeNow(staging);
  return true;
}

// Filled by the option parser before Create runs. An empty variant, main_id or reg means the
// option was not given.
struct CreateOptions {
  std::string dir;
  std::string variant;
  unsigned revision = 2;
  std::string main_id;
  std::string reg;
  bool force = false;
} create;

// Options, the .reg text and the target directory are all checked before anything on disk changes.
// Then the board is built in a staging directory, the registry text is imported, and the result is
// moved to dir.
int Create() {
  sim::board::BoardConfig config;
  config.revision = create.revision;
  if (!create.variant.empty() && !ParseVariant(create.variant, &config.variant)) {
    return UsageError("bad variant '" + create.variant +
                      "' (mx6q, mx6d, mx6u, mx6x or a 32-bit number)");
  }
  if (!create.main_id.empty()) {
    unsigned long long id = 0;
    if (!ParseNumber(create.main_id, &id) || create.main_id[0] == '-' || id > 0xFFFFFFFFu) {
      return UsageError("bad main ID '" + create.main_id + "' (a 32-bit number)");
    }
    // No processor has the main ID 0; the board's configuration uses it for
    // the variant's own, which is what leaving the option out gives.
    if (id == 0) {
      return UsageError("bad main ID '" + create.main_id +
                        "' (no processor has 0; leave --main-id out for the variant's own)");
    }
    config.main_id = static_cast<std::uint32_t>(id);
  }
  const std::string& dir = create.dir;
  const std::string& reg = create.reg;
  // The .reg file is read and checked first: it may lie in the directory
  // being replaced, and a bad one must leave the old board (or no board).
  std::string reg_text;
  if (!reg.empty()) {
    std::string error;
    // A FIFO or a device would block the read or never end it.
    struct stat st {};
    // A failing stat is not reported here; the read that follows fails too and names the reason.
    if (::stat(reg.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return Fail(reg +
                  (S_ISDIR(st.st_mode) ? ": is a directory, not a file" : ": not a regular file"));
    }
    if (!ReadWholeFile(reg, &reg_text, &error)) return Fail(error);
    if (!sim::os::RegistryCheckText(reg_text, &error)) return Fail(reg + ": " + error);
  }
  std::error_code ec;
  const bool replacing = IsBoard(dir);
  if (replacing && !create.force) {
    return Fail(dir + " already holds a board; add --force to create it anew");
  }
  if (!replacing && std::filesystem::exists(dir, ec)) {
    // A board's files are laid into the directory: never into one that
    // holds anything else.
    if (!std::filesystem::is_directory(dir, ec)) return Fail(dir + " is not a directory");
    // An existing empty directory is accepted, and MoveIntoPlace then renames the new board over
    // it.
    if (!std::filesystem::is_empty(dir, ec)) {
      return Fail(dir + " is not empty and holds no board; choose a new or empty directory");
    }
  }
  // The whole board is built beside its place and moved there complete: a
  // kill or a full disk on the way leaves the old board (or none), never
  // one without its keys. A board created anew keeps nothing of the old
  // one: registry, files and records go with its register state.
  std::string error;
  std::string staging;
  if (!MakeStaging(dir, &staging, &error)) return Fail(error);
  // The steps run in order and stop at the first failure. The comma expression puts the .reg
  // file's name in front of the import's message and then yields false, so built is false with
  // error set.
  const bool built = sim::board::Create(staging, config, "", &error) &&
                     (reg.empty() || sim::os::RegistryImportText(reg_text, &error) ||
                      (error = reg + ": " + error, false));
  // Done on success and failure alike, so that the process is no longer attached when the staging
  // directory is renamed or removed.
  sim::board::Detach();
  if (!built || !MoveIntoPlace(staging, dir, replacing, &error)) {
    // If the move failed, no exchange took place, so staging still holds the new board and the old
    // one is untouched. The outcome of the removal is ignored to keep the first error for the
    // user.
    std::filesystem::remove_all(staging, ec);
    return Fail(error);
  }
  std::printf("created board %s: variant %s, revision %u\n", dir.c_str(),
              VariantText(config.variant).c_str(), config.revision);
  return kExitDone;
}

// Joins two sources, the switches that are on and the blocks whose mapping is refused, using the
// same names that SetFault accepts.
std::vector<std::string> Faults() {
  std::vector<std::string> list;
  for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
    if (sim::board::HasFault(f.fault)) list.push_back(f.name);
  }
  for (const sim::board::Block& b : sim::board::Blocks()) {
    // A block is listed when a mapping at its base address is refused.
    if (sim::board::MappingRefused(b.physical))
      list.push_back(std::string(kRefuseMapPrefix) + b.name);
  }
  return list;
}

std::string FaultList() {
  std::string list;
  for (const std::string& name : Faults()) list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

bool g_show_json = false;

// The JSON form gives the variant's number and name as separate fields, where the text form has
// them in one string.
int Show() {
  if (!AttachBoard()) return kExitFailed;
  const sim::board::BoardConfig config = sim::board::Config();
  if (g_show_json) {
    return PrintJson({{"directory", sim::board::Directory()},
                      {"variant", config.variant},
                      {"variant_name", VariantName(config.variant)},
                      {"revision", config.revision},
                      {"faults", Faults()},
                      {"time_scale", sim::board::TimeScale()},
                      {"recording", sim::board::Recording()}});
  }
  std::printf("directory   %s\n", sim::board::Directory().c_str());
  std::printf("variant     %s\n", VariantText(config.variant).c_str());
  std::printf("revision    %u\n", config.revision);
  std::printf("faults      %s\n", FaultList().c_str());
  std::printf("time scale  %u\n", sim::board::TimeScale());
  std::printf("recording   %s\n", sim::board::Recording() ? "on" : "off");
  return kExitDone;
}

std::string g_export_file;

int ExportReg() {
  if (!AttachBoard()) return kExitFailed;
  const std::string text = sim::os::RegistryExportText();
  std::string why;
  // No FILE is treated as "-", so both mean standard output.
  if (!WriteOutput(g_export_file.empty() ? "-" : g_export_file, text, &why)) return Fail(why);
  return kExitDone;
}

// Changes ASCII letters only, whatever the locale, so that refuse-map:gpio1 finds the block GPIO1.
std::string Upper(std::string s) {
  for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

struct FaultOptions {
  std::string name;
  std::string state;
  bool json = false;
} fault_options;

// Without a name this lists the faults and needs no board. With one, name and state are checked
// before AttachBoard, so a usage error is reported even where there is no board to attach.
int SetFault() {
  if (fault_options.name.empty()) {
    if (fault_options.json) {
      Json list = Json::array();
      for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
        list.push_back({{"name", f.name}, {"what", f.what}});
      }
      // The refuse-map form has no entry in the switch table, so both listings add it by hand.
      list.push_back({{"name", "refuse-map:BLOCK"}, {"what", "mapping requests into BLOCK fail"}});
      return PrintJson(list);
    }
    // One column for the names, as wide as the longest of them.
    int width = static_cast<int>(sizeof "refuse-map:BLOCK" - 1);
    for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
      width = std::max(width, static_cast<int>(std::strlen(f.name)));
    }
    for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
      std::printf("%-*s %s\n", width, f.name, f.what);
    }
    std::printf("%-*s %s\n", width, "refuse-map:BLOCK", "mapping requests into BLOCK fail");
    return kExitDone;
  }
  if (fault_options.state.empty()) return UsageError("a fault name needs on or off after it");
  const std::string& name = fault_options.name;
  const bool on = fault_options.state == "on";
  std::string block;
  // Null is expected for a refuse-map name; it is an error only in the else branch below.
  const sim::board::FaultSwitch* fault = sim::board::FindFault(name.c_str());
  if (name.rfind(kRefuseMapPrefix, 0) == 0) {
    // Drops the 11 characters of the prefix: refuse-map:ccm leaves ccm, which becomes CCM.
    block = Upper(name.substr(sizeof kRefuseMapPrefix - 1));
    if (sim::board::FindBlock(block.c_str()) == nullptr) {
      std::string names;
      for (const sim::board::Block& b : sim::board::Blocks()) names += std::string(" ") + b.name;
      return UsageError("no block '" + block + "'; blocks:" + names);
    }
  } else if (fault == nullptr) {
    return UsageError("unknown fault '" + name + "' (kestra board fault lists them)");
  }
  if (!AttachBoard()) return kExitFailed;
  // block is set only on the refuse-map path; on the other path fault has already been found not
  // null.
  if (block.empty()) {
    sim::board::SetFault(fault->fault, on);
  } else {
    sim::board::RefuseMapping(block.c_str(), on);
  }
  // The answer is the full list of faults now on, not just the one switched.
  if (fault_options.json) return PrintJson({{"faults", Faults()}});
  std::printf("faults      %s\n", FaultList().c_str());
  return kExitDone;
}

unsigned g_scale = 1;
bool g_scale_json = false;

int SetTimeScale() {
  if (!AttachBoard()) return kExitFailed;
  sim::board::SetTimeScale(g_scale);
  // Read back from the board and not echoed from g_scale, so the output shows what is in force.
  if (g_scale_json) return PrintJson({{"time_scale", sim::board::TimeScale()}});
  std::printf("time scale  %u\n", sim::board::TimeScale());
  return kExitDone;
}

// Binds every option to a variable of this file; the callbacks take no arguments and read those
// variables after parsing.
void AddBoard(CLI::App& app) {
  CLI::App* board = AddGroup(
      app, "board", "create a simulated module, show it, export its registry, switch faults");

  CLI::App* c =
      AddCommand(*board, "create", "a new board in DIR, which must be new or empty", Create);
  c->add_option("DIR", create.dir, "the board directory")->required();
  c->add_option("--variant", create.variant,
                "the processor variant, written to the registry value System\\QMV "
                "ProcessorSkew: mx6q, mx6d, mx6u (default), mx6x or a 32-bit number")
      ->type_name("VARIANT");
  // The parser lets only 1, 2 and 3 through, and Create passes the revision on without a check of
  // its own.
  c->add_option("--revision", create.revision, "the module revision in the fuse word (default 2)")
      ->check(CLI::IsMember({1, 2, 3}));
  c->add_option("--main-id", create.main_id,
                "the processor's main ID register, not 0 (default the variant's own, 0x412FC09A)")
      ->type_name("VALUE");
  c->add_option("--reg", create.reg,
                "a REGEDIT4 file (- for standard input) merged into the board's registry")
      ->type_name("FILE.reg");
  c->add_flag("--force", create.force,
              "replace a board there with a new one (its registry and files go too)");

  CLI::App* show = AddCommand(
      *board, "show", "the board's directory, variant, revision, faults and time scale", Show);
  AddJson(show, &g_show_json);

  CLI::App* e = AddCommand(*board, "export-reg",
                           "the board's registry as REGEDIT4 text, to stdout or FILE", ExportReg);
  e->add_option("FILE", g_export_file, "where to write it (- or none: standard output)");

  CLI::App* f =
      AddCommand(*board, "fault",
                 "switch a fault every process of the board sees; alone, list them", SetFault);
  f->add_option("NAME", fault_options.name,
                "a fault switch, or refuse-map:BLOCK (IOMUXC, GPIO1, CCM, ANALOG, OCOTP, ...)");
  // With only on and off let through, SetFault can take every state that is not "on" as off.
  f->add_option("STATE", fault_options.state, "on or off")->check(CLI::IsMember({"on", "off"}));
  AddJson(f, &fault_options.json);

  CLI::App* t = AddCommand(*board, "time-scale",
                           "simulated time runs FACTOR times faster than real time", SetTimeScale);
  AddNumber(t, "FACTOR", &g_scale, 1, 1000000, "1 to 1000000")->required();
  AddJson(t, &g_scale_json);

  // save and restore are attached to this same group from their own source file, so they need no
  // registration of their own.
  AddBoardArchive(*board);
}
KESTRA_COMMAND(AddBoard, "board");

}  // namespace
}  // namespace kestra_tool
