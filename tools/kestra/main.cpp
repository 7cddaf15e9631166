// kestra: the command-line tool over the library and the simulated module.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "board/board.h"
#include "board/disk_space.h"
#include "command.h"
#include "os/devices.h"
#include "os/loader_api.h"
#include "platform/coredll.h"

#ifndef KESTRA_VERSION
#define KESTRA_VERSION "0.0.0"
#endif

namespace kestra_tool {
namespace {

struct Registered {
  Registration add;
  std::vector<const char*> commands;  // the top-level commands it adds
};

std::vector<Registered>& Registrations() {
  static std::vector<Registered>* r = new std::vector<Registered>;
  return *r;
}

std::string g_board;
HMODULE g_library = nullptr;
const char* volatile g_activity = nullptr;
// The command the line chose, set by its callback once the whole line parsed.
std::function<int()> g_run;
std::string g_running;  // "gpio get", for messages

void UnloadAtExit() {
  if (g_library == nullptr) return;
  FreeLibrary(g_library);
  g_library = nullptr;
}

void WriteError(const char* text) {
  const ssize_t ignored = ::write(2, text, std::strlen(text));
  (void)ignored;
}

// An export given a bad address (or a fault of the library itself) ends the
// tool with a message and the library-failure code instead of a core dump.
void OnFault(int signal, siginfo_t* info, void*) {
  // A bus error in a board file's mapping is a write into a hole of a
  // sparse file that the full disk could not give a block.
  if (signal == SIGBUS && info != nullptr) {
    if (const char* file = sim::board::MappedFileAt(info->si_addr)) {
      WriteError("kestra: no space left on the board's disk (");
      WriteError(file);
      WriteError(")\n");
      ::_exit(kExitFailed);
    }
  }
  WriteError("kestra: fault (");
  WriteError(strsignal(signal));
  WriteError(")");
  if (const char* what = g_activity) {
    WriteError(" in ");
    WriteError(what);
  }
  WriteError("\n");
  ::_exit(kExitFailed);
}

void CatchFaults() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
}

// "gpio get": the chain of commands the parser selected.
std::string SelectedPath(const CLI::App* app) {
  std::string path;
  for (;;) {
    const auto selected = app->get_subcommands();
    if (selected.empty()) return path;
    app = selected.front();
    path += (path.empty() ? "" : " ") + app->get_name();
  }
}

std::string CommandPath(const CLI::App* app) {
  std::string path;
  for (; app != nullptr && app->get_parent() != nullptr; app = app->get_parent()) {
    path = app->get_name() + (path.empty() ? "" : " ") + path;
  }
  return path;
}

bool AskedForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// The help of the deepest command the words name.
std::string HelpOf(CLI::App& app, int argc, char** argv) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    for (CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == argv[i]) {
        at = sub;
        break;
      }
    }
  }
  return at->help();
}

constexpr char kFooter[] =
    "The board is --board DIR (anywhere on the line), else $KESTRA_BOARD, else the\n"
    "default board, created with the defaults on first use. Create others with\n"
    "'kestra board create DIR'.\n"
    "\n"
    "Exit status, the same for every command:\n"
    "  0  done\n"
    "  1  the library or the board reported a failure\n"
    "  2  a usage error\n"
    "\n"
    "'kestra COMMAND --help' tells more of each command.";

}  // namespace

bool RegisterCommand(Registration add, std::initializer_list<const char*> commands) {
  Registrations().push_back({add, commands});
  return true;
}

CLI::App* AddCommand(CLI::App& parent, const std::string& name, const std::string& summary,
                     std::function<int()> run) {
  CLI::App* command = parent.add_subcommand(name, summary);
  // CLI11 runs a subcommand's callback before its parent's: the deepest
  // command named on the line is the one that runs.
  command->callback([command, run = std::move(run)] {
    if (g_run) return;
    g_run = run;
    g_running = CommandPath(command);
  });
  return command;
}

CLI::App* AddGroup(CLI::App& parent, const std::string& name, const std::string& summary) {
  CLI::App* group = parent.add_subcommand(name, summary);
  group->require_subcommand(1);
  return group;
}

namespace {
// A range of bits (up to 0xFFFF, 0xFFFFFFFF) in hex, any other in decimal.
std::string RangeText(unsigned long long min, unsigned long long max) {
  const bool bits = max >= 0xFFFF && (max & (max + 1)) == 0;
  char range[80];
  std::snprintf(range, sizeof range, bits ? "0x%llX to 0x%llX" : "%llu to %llu", min, max);
  return range;
}

template <class T>
CLI::Option* AddNumberOf(CLI::App* command, const std::string& name, T* value,
                         unsigned long long min, unsigned long long max,
                         const std::string& description, const char* range_text) {
  CLI::Option* option = command->add_option_function<std::string>(
      name,
      [value](const std::string& text) {
        unsigned long long v = 0;
        ParseNumber(text, &v);
        *value = static_cast<T>(v);
      },
      description);
  const std::string range = range_text != nullptr ? range_text : RangeText(min, max);
  option->check(CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        // One message for every word that is no number of the range: a
        // sign, digits beyond 64 bits or another form ("1e3").
        unsigned long long v = 0;
        if (!ParseNumber(text, &v) || text[0] == '-') {
          return "'" + text + "' is not a number from " + range + " (decimal or 0x-hex)";
        }
        if (v < min || v > max) return "'" + text + "' is outside " + range;
        return "";
      },
      "NUMBER"));
  return option;
}
}  // namespace

CLI::Option* AddNumber(CLI::App* command, const std::string& name, unsigned long long* value,
                       unsigned long long min, unsigned long long max,
                       const std::string& description, const char* range) {
  return AddNumberOf(command, name, value, min, max, description, range);
}

CLI::Option* AddNumber(CLI::App* command, const std::string& name, unsigned* value,
                       unsigned long long min, unsigned long long max,
                       const std::string& description, const char* range) {
  return AddNumberOf(command, name, value, min, max, description, range);
}

CLI::Option* AddJson(CLI::App* command, bool* json) {
  return command->add_flag("--json", *json, "print the result as JSON");
}

// Results already printed come before the message (stdout is buffered when
// it is not a terminal).
int UsageError(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestra %s: %s\nRun 'kestra %s --help' for its usage.\n", g_running.c_str(),
               why.c_str(), g_running.c_str());
  return kExitUsage;
}

int Fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestra: %s\n", why.c_str());
  return kExitFailed;
}

namespace {
// One line, with a blank after each ':' and ',' as people write JSON by hand:
// easy to read in a terminal and one document per line for a pipe.
void WriteJson(const Json& value, std::string* out) {
  if (value.is_object()) {
    *out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) *out += ", ";
      first = false;
      *out += Json(key).dump() + ": ";
      WriteJson(item, out);
    }
    *out += '}';
  } else if (value.is_array()) {
    *out += '[';
    bool first = true;
    for (const Json& item : value) {
      if (!first) *out += ", ";
      first = false;
      WriteJson(item, out);
    }
    *out += ']';
  } else {
    *out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}
}  // namespace

int PrintJson(const Json& document) {
  std::string text;
  WriteJson(document, &text);
  std::printf("%s\n", text.c_str());
  return kExitDone;
}

bool ParseNumber(const std::string& text, unsigned long long* value) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  const char* digits = text.c_str() + (negative ? 1 : 0);
  if (*digits == 0 || *digits == '-' || *digits == '+' || *digits == ' ') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(
      digits, &end, (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10);
  if (errno != 0 || end == digits || *end != 0) return false;
  *value = negative ? static_cast<unsigned long long>(-static_cast<long long>(v)) : v;
  return true;
}

const std::string& BoardOption() {
  return g_board;
}

bool AttachBoard() {
  if (sim::board::Attached()) return true;
  const char* env = std::getenv("KESTRA_BOARD");
  const std::string dir =
      !g_board.empty() ? g_board : (env != nullptr && *env != 0 ? std::string(env) : "");
  if (dir.empty()) {
    // The default board, created with the defaults on first use.
    sim::board::EnsureAttached();
    return true;
  }
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
    Fail(dir +
         " is a file, not a board directory (a board is a directory: kestra board create DIR)");
    return false;
  }
  const std::string header = dir + "/board.bin";
  struct stat st {};
  if (::stat(header.c_str(), &st) != 0) {
    const int why = errno;
    // A directory this user may not read or enter holds a board as likely
    // as not: say so rather than that there is none.
    if (why == ENOENT || why == ENOTDIR) {
      Fail("no board in " + dir + " (create one with: kestra board create " + dir + ")");
    } else {
      Fail("the board directory " + dir + " cannot be read: " + std::strerror(why));
    }
    return false;
  }
  std::string error;
  if (!sim::board::Attach(dir, &error)) {
    Fail(error);
    return false;
  }
  return true;
}

bool LoadLibrary() {
  if (g_library != nullptr) return true;
  if (!AttachBoard()) return false;
  g_library = ::LoadLibraryW(u"Kestra_App.dll");
  if (g_library == nullptr) {
    Fail("cannot load Kestra_App.dll (libKestra_App.so), error " +
         std::to_string(static_cast<unsigned>(GetLastError())));
    return false;
  }
  std::atexit(UnloadAtExit);
  return true;
}

void* ExportAddress(const char* name) {
  if (g_library == nullptr) return nullptr;
  const std::u16string wide = sim::os::Widen(name);
  return reinterpret_cast<void*>(GetProcAddressW(g_library, wide.c_str()));
}

void* ExportAddressByOrdinal(unsigned ordinal) {
  if (g_library == nullptr || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddressW(g_library, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(ordinal))));
}

void SetActivity(const char* what) {
  g_activity = what;
}

std::string VariantName(unsigned variant) {
  std::string chars(4, '.');
  for (int i = 0; i < 4; ++i) {
    const unsigned c = variant >> (24 - 8 * i) & 0xFF;
    if (c >= 0x20 && c < 0x7F) chars[i] = static_cast<char>(c);
  }
  return chars;
}

std::string VariantText(unsigned variant) {
  char text[32];
  std::snprintf(text, sizeof text, "'%s' 0x%08X", VariantName(variant).c_str(), variant);
  return text;
}

}  // namespace kestra_tool

namespace kestra_tool {
namespace {

// The word of the line that names the command: the first after the tool's
// own --board and its directory. Empty when another option of the tool's
// own comes first, or none; --version for a line that asks for nothing else.
std::string CommandWord(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") return argv[1];
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--board") {
      ++i;
    } else if (word.rfind("--board=", 0) != 0) {
      return word.empty() || word[0] == '-' ? std::string() : word;
    }
  }
  return "";
}

// The tool's parser with the commands of the registrations that add the
// command named by word (empty: every command). Made once and kept until
// the process ends: taking it apart again would only cost time.
CLI::App* MakeApp(const std::string& word) {
  auto* app_pointer = new CLI::App{
      "kestra: the Kestra_App library and its simulated module, from the command line", "kestra"};
  CLI::App& app = *app_pointer;
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("-v,--version", std::string("kestra ") + KESTRA_VERSION);
  app.footer(kFooter);
  app.add_option("--board", g_board, "the board directory to work on")
      ->type_name("DIR")
      ->check([](const std::string& dir) {
        return dir.empty() ? std::string("--board needs a directory") : std::string();
      });
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    std::string path = SelectedPath(failed);
    std::string why = e.what();
    // A word that names no command falls through to the group that then
    // lacks its subcommand: name the word instead.
    const std::vector<std::string> extra = failed->remaining(true);
    const CLI::App* deepest = failed;
    while (!deepest->get_subcommands().empty()) deepest = deepest->get_subcommands().front();
    std::string names;
    for (const CLI::App* sub : deepest->get_subcommands([](const CLI::App*) { return true; })) {
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (e.get_name() == "RequiredError" && !extra.empty()) {
      why = "unknown command '" + extra.front() + "'";
      if (!names.empty()) why += " (commands: " + names + ")";
    } else if (e.get_name() == "RequiredError" && !names.empty() &&
               why.find("subcommand") != std::string::npos) {
      why = "a command is needed: " + names;
    }
    std::string text = "kestra" + (path.empty() ? "" : " " + path) + ": " + why + "\n";
    text += "Run 'kestra" + (path.empty() ? "" : " " + path) + " --help' for its usage.\n";
    return text;
  });
  bool named = false;
  for (const Registered& r : Registrations()) {
    for (const char* command : r.commands) named = named || word == command;
  }
  // A line asking only for the version needs no command.
  const bool version_only = word == "--version";
  for (const Registered& r : Registrations()) {
    bool adds = !named && !version_only;
    for (const char* command : r.commands) adds = adds || word == command;
    if (adds) r.add(app);
  }
  // Starting faster may never change what a line does: a registration that
  // named its command wrongly gets the whole tree.
  if (named &&
      app.get_subcommands([&](const CLI::App* c) { return c->get_name() == word; }).empty()) {
    delete app_pointer;
    return MakeApp("");
  }
  return app_pointer;
}

}  // namespace
}  // namespace kestra_tool

int main(int argc, char** argv) {
  using namespace kestra_tool;
  CatchFaults();
  static CLI::App* const app_pointer = MakeApp(CommandWord(argc, argv));
  CLI::App& app = *app_pointer;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Asked for help after arguments the parser refused (kestra i2c scan 3
    // --help): the help of the command named is what was asked for.
    if (e.get_exit_code() != 0 && AskedForHelp(argc, argv)) {
      std::cout << HelpOf(app, argc, argv);
      return kExitDone;
    }
    const int code = app.exit(e, std::cout, std::cerr);
    return code == 0 ? kExitDone : kExitUsage;
  }
  if (!g_run) return kExitUsage;  // a group alone is refused by the parser
  const int status = g_run();
  std::fflush(stdout);
  return status;
}
