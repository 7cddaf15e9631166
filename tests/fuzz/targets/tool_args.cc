// The tool's run-script lines: split into words, the first looked up as an
// export by name or @ordinal, the rest parsed as that export's arguments
// (numbers, text, null, out, buf:N, hex:BYTES). Nothing is called.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "exports_table.h"
#include "run_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> words;
    std::string error;
    if (!kestra_tool::SplitLine(line, &words, &error) || words.empty()) continue;
    kestra_tool::ToolExport e;
    if (!kestra_tool::FindExport(words[0], &e, &error)) continue;
    const std::vector<std::string> args(words.begin() + 1, words.end());
    e.check(args, &error);
  }
  return 0;
}
