// kestra board: creating a simulated module, showing it, its registry and
// its fault switches.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/faults.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "command.h"
#include "os/registry_api.h"

namespace kestra_tool {
namespace {

const Command& BoardCommand();

constexpr char kRefuseMapPrefix[] = "refuse-map:";

struct NamedVariant {
  const char* name;
  std::uint32_t value;
};
constexpr NamedVariant kVariants[] = {
    {"mx6q", 0x6D783671}, {"mx6d", 0x6D783664}, {"mx6u", 0x6D783675}, {"mx6x", 0x6D783678}};

bool ParseVariant(const std::string& text, std::uint32_t* variant) {
  for (const NamedVariant& v : kVariants) {
    if (text == v.name) {
      *variant = v.value;
      return true;
    }
  }
  unsigned long long n = 0;
  if (!ParseNumber(text, &n) || text[0] == '-' || n > 0xFFFFFFFFu) return false;
  *variant = static_cast<std::uint32_t>(n);
  return true;
}

bool IsBoard(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(dir) / "board.bin", ec);
}

// The whole of a file, or false with *error saying why.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *bytes = text.str();
  return true;
}

int Create(const Args& args) {
  std::string dir;
  std::string reg;
  bool force = false;
  sim::board::BoardConfig config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--variant" && has_value) {
      if (!ParseVariant(args[++i], &config.variant)) {
        return UsageError(BoardCommand(), "bad variant '" + args[i] +
                                              "' (mx6q, mx6d, mx6u, mx6x or a 32-bit number)");
      }
    } else if (a == "--revision" && has_value) {
      const std::string& r = args[++i];
      if (r != "1" && r != "2" && r != "3") {
        return UsageError(BoardCommand(), "bad revision '" + r + "' (1, 2 or 3)");
      }
      config.revision = static_cast<std::uint32_t>(r[0] - '0');
    } else if (a == "--main-id" && has_value) {
      unsigned long long id = 0;
      if (!ParseNumber(args[++i], &id) || args[i][0] == '-' || id > 0xFFFFFFFFu) {
        return UsageError(BoardCommand(), "bad main ID '" + args[i] + "' (a 32-bit number)");
      }
      config.main_id = static_cast<std::uint32_t>(id);
    } else if (a == "--reg" && has_value) {
      reg = args[++i];
    } else if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) == 0) {
      return UsageError(BoardCommand(), "unknown option or missing value: " + a);
    } else if (dir.empty()) {
      dir = a;
    } else {
      return UsageError(BoardCommand(), "one directory only");
    }
  }
  if (dir.empty()) return UsageError(BoardCommand(), "board create needs a directory");
  // The .reg file is read and checked first: it may lie in the directory
  // being replaced, and a bad one must leave the old board (or no board).
  std::string reg_text;
  if (!reg.empty()) {
    std::string error;
    if (!ReadWholeFile(reg, &reg_text, &error)) return Fail(error);
    if (!sim::os::RegistryCheckText(reg_text, &error)) return Fail(reg + ": " + error);
  }
  std::error_code ec;
  if (IsBoard(dir)) {
    if (!force) {
      return Fail(dir + " already holds a board; add --force to create it anew");
    }
    // A board created anew keeps nothing of the old one: registry, files
    // and records go with its register state.
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    if (ec) return Fail("cannot read " + dir + ": " + ec.message());
    for (const auto& entry : entries) {
      std::filesystem::remove_all(entry, ec);
      if (ec) return Fail("cannot clear " + entry.string() + ": " + ec.message());
    }
  } else if (std::filesystem::exists(dir, ec)) {
    // A board's files are laid into the directory: never into one that
    // holds anything else.
    if (!std::filesystem::is_directory(dir, ec)) return Fail(dir + " is not a directory");
    if (!std::filesystem::is_empty(dir, ec)) {
      return Fail(dir + " is not empty and holds no board; choose a new or empty directory");
    }
  }
  std::string error;
  if (!sim::board::Create(dir, config, "", &error)) return Fail(error);
  if (!reg.empty() && !sim::os::RegistryImportText(reg_text, &error)) {
    return Fail(reg + ": " + error);
  }
  std::printf("created board %s: variant %s, revision %u\n", dir.c_str(),
              VariantText(config.variant).c_str(), config.revision);
  return 0;
}

std::string FaultList() {
  std::string list;
  auto add = [&](const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
  for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
    if (sim::board::HasFault(f.fault)) add(f.name);
  }
  for (const sim::board::Block& b : sim::board::Blocks()) {
    if (sim::board::MappingRefused(b.physical)) add(std::string(kRefuseMapPrefix) + b.name);
  }
  return list.empty() ? "none" : list;
}

int Show(const Args& args) {
  if (!args.empty()) return UsageError(BoardCommand(), "board show takes no arguments");
  if (!AttachBoard()) return 1;
  const sim::board::BoardConfig config = sim::board::Config();
  std::printf("directory   %s\n", sim::board::Directory().c_str());
  std::printf("variant     %s\n", VariantText(config.variant).c_str());
  std::printf("revision    %u\n", config.revision);
  std::printf("faults      %s\n", FaultList().c_str());
  std::printf("time scale  %u\n", sim::board::TimeScale());
  std::printf("recording   %s\n", sim::board::Recording() ? "on" : "off");
  return 0;
}

int ExportReg(const Args& args) {
  if (args.size() > 1) return UsageError(BoardCommand(), "board export-reg takes at most a file");
  if (!AttachBoard()) return 1;
  const std::string text = sim::os::RegistryExportText();
  if (args.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream out(args[0], std::ios::binary);
  out << text;
  out.close();
  if (!out) return Fail("cannot write " + args[0]);
  return 0;
}

std::string Upper(std::string s) {
  for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

int SetFault(const Args& args) {
  if (args.empty()) {
    for (const sim::board::FaultSwitch& f : sim::board::FaultSwitches()) {
      std::printf("%-22s %s\n", f.name, f.what);
    }
    std::printf("%-22s %s\n", "refuse-map:BLOCK", "mapping requests into BLOCK fail");
    return 0;
  }
  if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) {
    return UsageError(BoardCommand(), "board fault needs a fault name and on or off");
  }
  const std::string& name = args[0];
  const bool on = args[1] == "on";
  std::string block;
  const sim::board::FaultSwitch* fault = sim::board::FindFault(name.c_str());
  if (name.rfind(kRefuseMapPrefix, 0) == 0) {
    block = Upper(name.substr(sizeof kRefuseMapPrefix - 1));
    if (sim::board::FindBlock(block.c_str()) == nullptr) {
      std::string names;
      for (const sim::board::Block& b : sim::board::Blocks()) names += std::string(" ") + b.name;
      return UsageError(BoardCommand(), "no block '" + block + "'; blocks:" + names);
    }
  } else if (fault == nullptr) {
    return UsageError(BoardCommand(), "unknown fault '" + name + "'");
  }
  if (!AttachBoard()) return 1;
  if (block.empty()) {
    sim::board::SetFault(fault->fault, on);
  } else {
    sim::board::RefuseMapping(block.c_str(), on);
  }
  std::printf("faults      %s\n", FaultList().c_str());
  return 0;
}

int SetTimeScale(const Args& args) {
  unsigned long long scale = 0;
  if (args.size() != 1 || !ParseNumber(args[0], &scale) || args[0][0] == '-' || scale == 0 ||
      scale > 1000000) {
    return UsageError(BoardCommand(), "board time-scale needs a factor from 1 to 1000000");
  }
  if (!AttachBoard()) return 1;
  sim::board::SetTimeScale(static_cast<std::uint32_t>(scale));
  std::printf("time scale  %u\n", sim::board::TimeScale());
  return 0;
}

int Board(const Args& args) {
  if (args.empty()) return UsageError(BoardCommand(), "board needs a subcommand");
  const std::string& sub = args[0];
  const Args rest(args.begin() + 1, args.end());
  if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
    std::printf("usage: %s\n\n%s", BoardCommand().usage, BoardCommand().help);
    return 0;
  }
  if (sub == "create") return Create(rest);
  if (sub == "show") return Show(rest);
  if (sub == "export-reg") return ExportReg(rest);
  if (sub == "fault") return SetFault(rest);
  if (sub == "time-scale") return SetTimeScale(rest);
  return UsageError(BoardCommand(), "unknown board subcommand '" + sub + "'");
}

const Command kBoard = {
    "board",
    "create a simulated module, show it, export its registry, switch faults",
    "kestra board create DIR [--variant mx6q|mx6d|mx6u|mx6x|NUMBER] [--revision 1|2|3]\n"
    "                        [--main-id VALUE] [--reg FILE.reg] [--force]\n"
    "       kestra [--board DIR] board show\n"
    "       kestra [--board DIR] board export-reg [FILE]\n"
    "       kestra [--board DIR] board fault [NAME on|off]\n"
    "       kestra [--board DIR] board time-scale FACTOR",
    Board,
    "create      a new board in DIR, which must be new or empty; --force replaces\n"
    "            a board there with a new one (its registry and files go too).\n"
    "            --variant: the processor variant, written to the registry value\n"
    "            System\\QMV ProcessorSkew (default mx6u); --revision: the module\n"
    "            revision in the fuse word (default 2); --main-id: the processor's\n"
    "            main ID register (default the variant's own, 0x412FC09A); --reg: a\n"
    "            REGEDIT4 file merged into the board's registry.\n"
    "show        the board's directory, variant, revision, faults and time scale.\n"
    "export-reg  the board's registry as REGEDIT4 text, to stdout or FILE.\n"
    "fault       switches a fault every process of the board sees; alone, lists\n"
    "            every switch. For example:\n"
    "              bridge-absent      the kernel bridge OEM1: cannot be opened\n"
    "              refuse-map:BLOCK   mapping requests into BLOCK fail\n"
    "                                 (IOMUXC, GPIO1, CCM, ANALOG, OCOTP, ...)\n"
    "time-scale  simulated time runs FACTOR times faster than real time.\n",
};

const Command& BoardCommand() {
  return kBoard;
}

const bool kRegistered = RegisterCommand(kBoard);

}  // namespace
}  // namespace kestra_tool
