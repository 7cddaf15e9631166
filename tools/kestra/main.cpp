// kestra: the command-line tool over the library and the simulated module.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "command.h"

namespace kestra_tool {
namespace {

std::vector<Command>& Table() {
  static std::vector<Command>* t = new std::vector<Command>;
  return *t;
}

std::string g_board;
void* g_library = nullptr;

using Entry = int (*)(void*, unsigned, void*);

void UnloadAtExit() {
  if (g_library == nullptr) return;
  if (auto entry = reinterpret_cast<Entry>(dlsym(g_library, "KestraDllEntry"))) {
    entry(nullptr, 0, nullptr);
  }
}

int Usage(FILE* out) {
  std::fprintf(out, "usage: kestra [--board DIR] COMMAND [ARG...]\n\ncommands:\n");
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

int UsageError(const Command& command, const std::string& why) {
  std::fprintf(stderr, "kestra %s: %s\nusage: %s\n", command.name, why.c_str(), command.usage);
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "kestra: %s\n", why.c_str());
  return 1;
}

bool ParseNumber(const std::string& text, unsigned long long* value) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  const char* digits = text.c_str() + (negative ? 1 : 0);
  if (*digits == 0) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(
      digits, &end, (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10);
  if (errno != 0 || end == digits || *end != 0) return false;
  *value = negative ? static_cast<unsigned long long>(-static_cast<long long>(v)) : v;
  return true;
}

bool LoadLibrary() {
  if (g_library != nullptr) return true;
  std::string error;
  if (!g_board.empty() && !sim::board::Attach(g_board, &error)) {
    std::fprintf(stderr, "kestra: %s\n", error.c_str());
    return false;
  }
  sim::board::EnsureAttached();
  g_library = dlopen("libKestra_App.so", RTLD_NOW);
  if (g_library == nullptr) {
    std::fprintf(stderr, "kestra: cannot load the library: %s\n", dlerror());
    return false;
  }
  if (auto entry = reinterpret_cast<Entry>(dlsym(g_library, "KestraDllEntry"))) {
    entry(nullptr, 1, nullptr);
  }
  std::atexit(UnloadAtExit);
  return true;
}

void* ExportAddress(const char* name) {
  return g_library == nullptr ? nullptr : dlsym(g_library, name);
}

const std::string& BoardOption() {
  return g_board;
}

}  // namespace kestra_tool

int main(int argc, char** argv) {
  using namespace kestra_tool;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--board" && i + 1 < argc) {
      g_board = argv[++i];
    } else if (a.rfind("--board=", 0) == 0) {
      g_board = a.substr(8);
    } else if (a == "--help" || a == "-h") {
      return Usage(stdout);
    } else {
      break;
    }
  }
  if (i >= argc) return Usage(stderr);
  const std::string name = argv[i++];
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    Args args(argv + i, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("usage: %s\n%s\n", c.usage, c.summary);
      return 0;
    }
    return c.run(args);
  }
  std::fprintf(stderr, "kestra: unknown command '%s'\n", name.c_str());
  return Usage(stderr);
}
