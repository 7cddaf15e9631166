// kestra exports: every export of the library with its ordinal and signature.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "command.h"
#include "exports_table.h"

namespace kestra_tool {
namespace {

// Written during command-line parsing through the pointer that AddExports gives to AddJson, and
// read by Exports to choose between a JSON list and text lines.
bool g_json = false;

// Returns string literals, so a caller has nothing to free. The "?" after the switch answers for a
// value outside the three enumerators.
const char* KindName(ExportKind kind) {
  switch (kind) {
    case ExportKind::kFunction:
      return "function";
    case ExportKind::kAlias:
      return "alias";
    case ExportKind::kData:
      return "data";
  }
  return "?";
}

int Exports() {
  std::vector<ToolExport> all;
  for (const ToolExport& e : ToolExports()) {
    ToolExport resolved;
    std::string error;
    // Each table entry is looked up again by ordinal, so ordinal 7 becomes "@7". The resolved
    // entry is listed when the lookup succeeds and the table's own entry otherwise, so a failed
    // lookup never drops a line from the output.
    const std::string by_ordinal = "@" + std::to_string(e.ordinal);
    all.push_back(FindExport(by_ordinal, &resolved, &error) ? resolved : e);
  }
  std::sort(all.begin(), all.end(),
            [](const ToolExport& a, const ToolExport& b) { return a.ordinal < b.ordinal; });
  if (g_json) {
    Json list = Json::array();
    for (const ToolExport& e : all) {
      Json j = {{"ordinal", e.ordinal},       {"name", e.name},
                {"kind", KindName(e.kind)},   {"result", e.result},
                {"parameters", e.parameters}, {"implementation", e.implementation},
                {"signature", Signature(e)}};
      list.push_back(j);
    }
    return PrintJson(list);
  }
  for (const ToolExport& e : all) {
    std::string line = Signature(e);
    // Only aliases name their implementation in the text form; the JSON form carries that field
    // for every kind.
    if (e.kind == ExportKind::kAlias) line += std::string("  = ") + e.implementation;
    std::printf("%5u  %s\n", e.ordinal, line.c_str());
  }
  return kExitDone;
}

void AddExports(CLI::App& app) {
  CLI::App* c = AddCommand(app, "exports", "every export with its ordinal and signature", Exports);
  c->footer(
      "One line per export, by ordinal: the ordinal, the result type, the name and\n"
      "the parameter types. A further name of an implementation ends with\n"
      "'= Implementation'; a data export is marked (data).");
  AddJson(c, &g_json);
}
KESTRA_COMMAND(AddExports, "exports");

}  // namespace
}  // namespace kestra_tool
