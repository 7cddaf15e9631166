// The kernel debug print: to the board's debug log and to stderr.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "os/devices.h"
#include "platform/coredll.h"

namespace {

// Formats a CE wide format: %s and %ls take wide strings, %S and %hs narrow
// ones; the numeric conversions are those of printf.
std::string Format(LPCWSTR format, va_list args) {
  std::string out;
  const std::string f = sim::os::Narrow(format);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    std::size_t j = i + 1;
    while (j < f.size() && std::string("-+ #0123456789.").find(f[j]) != std::string::npos) ++j;
    std::string length;
    while (j < f.size() && (f[j] == 'l' || f[j] == 'h')) length += f[j++];
    if (j >= f.size()) break;
    const char conv = f[j];
    const std::string conversion = f.substr(i, j - i - length.size());
    char buf[128];
    switch (conv) {
      case '%':
        out += '%';
        break;
      case 's':
        if (length == "h") {
          std::snprintf(buf, sizeof buf, (conversion + "s").c_str(), va_arg(args, const char*));
        } else {
          std::snprintf(buf, sizeof buf, (conversion + "s").c_str(),
                        sim::os::Narrow(va_arg(args, LPCWSTR)).c_str());
        }
        out += buf;
        break;
      case 'S':
        std::snprintf(buf, sizeof buf, (conversion + "s").c_str(), va_arg(args, const char*));
        out += buf;
        break;
      case 'c':
        out += static_cast<char>(va_arg(args, int));
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        out += buf;
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        std::snprintf(buf, sizeof buf, (conversion + conv).c_str(), va_arg(args, int));
        out += buf;
        break;
      default:
        out += conversion + conv;
        break;
    }
    i = j;
  }
  return out;
}

}  // namespace

extern "C" void NKDbgPrintfW(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  // What the process printed before comes first, also where its output is
  // buffered (a pipe or a file).
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  if (FILE* log = std::fopen((sim::board::Directory() + "/debug.log").c_str(), "a")) {
    std::fputs(text.c_str(), log);
    std::fclose(log);
  }
}
