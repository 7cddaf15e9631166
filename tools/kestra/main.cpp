// kestra: the command-line tool over the library and the simulated module.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "command.h"
#include "os/devices.h"
#include "os/loader_api.h"
#include "platform/coredll.h"

namespace kestra_tool {
namespace {

std::vector<Command>& Table() {
  static std::vector<Command>* t = new std::vector<Command>;
  return *t;
}

std::string g_board;
HMODULE g_library = nullptr;
const char* volatile g_activity = nullptr;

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
// tool with a message and a distinct exit code instead of a core dump.
void OnFault(int signal) {
  WriteError("kestra: fault (");
  WriteError(strsignal(signal));
  WriteError(")");
  if (const char* what = g_activity) {
    WriteError(" in ");
    WriteError(what);
  }
  WriteError("\n");
  ::_exit(3);
}

void CatchFaults() {
  struct sigaction action {};
  action.sa_handler = OnFault;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: kestra [--board DIR] COMMAND [ARG...]\n"
               "       kestra COMMAND --help\n\n"
               "The board is DIR, else $KESTRA_BOARD, else the default board in\n"
               "%s (created on first use).\n\ncommands:\n",
               sim::board::DefaultDirectory().c_str());
  for (const Command& c : Commands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  return out == stdout ? 0 : 2;
}

}  // namespace

bool RegisterCommand(const Command& command) {
  Table().push_back(command);
  return true;
}

const std::vector<Command>& Commands() {
  return Table();
}

// Results already printed come before the message (stdout is buffered when it
// is not a terminal).
int UsageError(const Command& command, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestra %s: %s\nusage: %s\n", command.name, why.c_str(), command.usage);
  return 2;
}

int Fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestra: %s\n", why.c_str());
  return 1;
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
  if (!g_board.empty()) {
    std::string error;
    if (!sim::board::Attach(g_board, &error)) {
      std::fprintf(stderr, "kestra: %s\n", error.c_str());
      return false;
    }
    return true;
  }
  // $KESTRA_BOARD or the default board; this reports and exits on failure.
  sim::board::EnsureAttached();
  return true;
}

bool LoadLibrary() {
  if (g_library != nullptr) return true;
  if (!AttachBoard()) return false;
  g_library = ::LoadLibraryW(u"Kestra_App.dll");
  if (g_library == nullptr) {
    std::fprintf(stderr, "kestra: cannot load Kestra_App.dll (libKestra_App.so), error %u\n",
                 static_cast<unsigned>(GetLastError()));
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

std::string VariantText(unsigned variant) {
  char text[32];
  char chars[5];
  for (int i = 0; i < 4; ++i) {
    const unsigned c = variant >> (24 - 8 * i) & 0xFF;
    chars[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  chars[4] = 0;
  std::snprintf(text, sizeof text, "'%s' 0x%08X", chars, variant);
  return text;
}

}  // namespace kestra_tool

int main(int argc, char** argv) {
  using namespace kestra_tool;
  CatchFaults();
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--board") {
      if (i + 1 >= argc || argv[i + 1][0] == 0) {
        std::fprintf(stderr, "kestra: --board needs a directory\n");
        return 2;
      }
      g_board = argv[++i];
    } else if (a.rfind("--board=", 0) == 0) {
      g_board = a.substr(8);
      if (g_board.empty()) {
        std::fprintf(stderr, "kestra: --board needs a directory\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      return Usage(stdout);
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "kestra: unknown option '%s'\n", a.c_str());
      return Usage(stderr);
    } else {
      break;
    }
  }
  if (i >= argc) return Usage(stderr);
  const std::string name = argv[i++];
  if (name == "help") return Usage(stdout);
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    Args args(argv + i, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("usage: %s\n\n%s\n", c.usage, c.summary);
      if (c.help != nullptr) std::printf("\n%s", c.help);
      return 0;
    }
    const int status = c.run(args);
    std::fflush(stdout);
    return status;
  }
  std::fprintf(stderr, "kestra: unknown command '%s'\n", name.c_str());
  return Usage(stderr);
}
