// kestra exports: every export of the library with its ordinal and signature.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "command.h"
#include "exports_table.h"

namespace kestra_tool {
namespace {

int Exports(const Args& args) {
  if (!args.empty()) return Fail("exports takes no arguments");
  std::vector<ToolExport> all;
  for (const ToolExport& e : ToolExports()) {
    ToolExport resolved;
    std::string error;
    const std::string by_ordinal = "@" + std::to_string(e.ordinal);
    all.push_back(FindExport(by_ordinal, &resolved, &error) ? resolved : e);
  }
  std::sort(all.begin(), all.end(),
            [](const ToolExport& a, const ToolExport& b) { return a.ordinal < b.ordinal; });
  for (const ToolExport& e : all) {
    std::string line = Signature(e);
    if (e.kind == ExportKind::kAlias) line += std::string("  = ") + e.implementation;
    std::printf("%5u  %s\n", e.ordinal, line.c_str());
  }
  return 0;
}

KESTRA_COMMAND({"exports", "every export with its ordinal and signature", "kestra exports", Exports,
                "One line per export, by ordinal: the ordinal, the result type, the name and\n"
                "the parameter types. A further name of an implementation ends with\n"
                "'= Implementation'; a data export is marked (data).\n"});

}  // namespace
}  // namespace kestra_tool
