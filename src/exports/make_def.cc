// Prints the module-definition file of the target DLL from the exports table.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// One EXPORTS entry, its text complete but for the indentation; the ordinal is kept apart only to
// sort by.
struct Line {
  int ordinal;
  std::string text;
};
}  // namespace

int main() {
  std::vector<Line> lines;
// Each table row becomes one entry from the spelling of its arguments, so KX(7, Foo, BOOL,
// (DWORD)) yields "Foo @7".
#define KX(ord, name, ret, params) lines.push_back({ord, #name " @" #ord});
#define KA(ord, alias, name) lines.push_back({ord, #alias " = " #name " @" #ord});
#define KD(ord, name, type) lines.push_back({ord, #name " @" #ord " DATA"});
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  // Comparing numbers puts @9 before @10, which text order would not.
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.ordinal < b.ordinal; });
  std::printf("; Generated from src/exports/table.inc by the update-def target.\n");
  std::printf("LIBRARY Kestra_App\nEXPORTS\n");
  for (const Line& l : lines) std::printf("    %s\n", l.text.c_str());
  return 0;
}
