// kestra clocks: the clock tree with every node's class, register field and
// rate, indented under the input it runs from.
// kestra clock get|set: one clock's rate, or a change of it, by name, index
// or "cpu".
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/ccm_model.h"
#include "board/memory_map.h"
#include "clocks/clock_table.h"
#include "command.h"

namespace kestra_tool {
namespace {

using kestra::clocks::ClockRow;
using kestra::clocks::kClockCount;
using kestra::clocks::kClockTable;
using kestra::clocks::kNoParent;
using kestra::clocks::kNoRegister;

using GetFrequency = int(unsigned);
using SetFrequency = int(unsigned, unsigned);

constexpr unsigned kCpuId = 0;
constexpr unsigned Id(unsigned index) {
  return 0x80010000u + index;
}

const char* ClassName(kestra::clocks::ClockClass cls) {
  switch (cls) {
    case kestra::clocks::kFixed:
      return "FixedClock";
    case kestra::clocks::kPll:
      return "PllClock";
    case kestra::clocks::kPfd:
      return "PfdClock";
    case kestra::clocks::kDivider:
      return "DividerClock";
    case kestra::clocks::kLdbDivider:
      return "LdbDividerClock";
    case kestra::clocks::kFixedDivider:
      return "FixedDividerClock";
    case kestra::clocks::kSelector:
      return "SelectorClock";
    case kestra::clocks::kGate:
      return "GateClock";
  }
  return "?";
}

// The register field as "0x0014[12..10]", the lane of a PFD, the PLL
// register, or the constant of a node without one.
std::string Field(const ClockRow& s) {
  char text[64];
  switch (s.cls) {
    case kestra::clocks::kFixed:
      std::snprintf(text, sizeof text, "fixed");
      break;
    case kestra::clocks::kFixedDivider:
      std::snprintf(text, sizeof text, "/%u", s.value);
      break;
    case kestra::clocks::kPll:
      std::snprintf(text, sizeof text, "0x%04X PLL%u", s.offset, s.value);
      break;
    case kestra::clocks::kPfd:
      std::snprintf(text, sizeof text, "0x%04X lane %u", s.offset, s.value);
      break;
    default:
      if (s.high == s.low) {
        std::snprintf(text, sizeof text, "0x%04X[%u]", s.offset, s.low);
      } else {
        std::snprintf(text, sizeof text, "0x%04X[%u..%u]", s.offset, s.high, s.low);
      }
      break;
  }
  return text;
}

// The input a node runs from now: a selector's follows its select field.
int CurrentParent(const ClockRow& s) {
  unsigned at = 0;
  if (s.cls == kestra::clocks::kSelector) {
    at = (sim::board::Peek32(sim::board::kCcmPhysical + s.offset) & s.Mask()) >> s.low;
    if (at >= kestra::clocks::kMaxParents) return -1;
  }
  return s.parents[at] == kNoParent ? -1 : s.parents[at];
}

std::string Mhz(unsigned hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f MHz", hz / 1e6);
  return text;
}

void PrintTree(int node, int depth, const std::vector<std::vector<int>>& children,
               const std::vector<unsigned>& rates) {
  const ClockRow& s = kClockTable[node];
  std::string label = std::string(2 * depth, ' ') + s.name + " (" + std::to_string(node) + ")";
  std::printf("%-44s %-18s %-18s %11u Hz  %s\n", label.c_str(), ClassName(s.cls), Field(s).c_str(),
              rates[node], Mhz(rates[node]).c_str());
  for (int child : children[node]) PrintTree(child, depth + 1, children, rates);
}

std::string JsonString(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

void PrintJson(const std::vector<unsigned>& rates) {
  std::printf("[\n");
  for (unsigned i = 0; i < kClockCount; ++i) {
    const ClockRow& s = kClockTable[i];
    std::string inputs;
    for (unsigned p = 0; p < kestra::clocks::kMaxParents; ++p) {
      if (s.parents[p] == kNoParent) continue;
      if (!inputs.empty()) inputs += ", ";
      inputs += std::to_string(s.parents[p]);
    }
    const int parent = CurrentParent(s);
    std::printf(
        "  {\"index\": %u, \"name\": %s, \"class\": \"%s\", \"register\": %s, \"high\": %u, "
        "\"low\": %u, \"value\": %u, \"inputs\": [%s], \"parent\": %s, \"rate\": %u}%s\n",
        i, JsonString(s.name).c_str(), ClassName(s.cls),
        s.offset == kNoRegister ? "null" : std::to_string(s.offset).c_str(), s.high, s.low, s.value,
        inputs.c_str(), parent < 0 ? "null" : std::to_string(parent).c_str(), rates[i],
        i + 1 < kClockCount ? "," : "");
  }
  std::printf("]\n");
}

int Clocks(const Args& args) {
  bool json = false;
  for (const std::string& a : args) {
    if (a != "--json")
      return Fail("clocks: unknown argument '" + a + "' (usage: kestra clocks [--json])");
    json = true;
  }
  if (!LoadLibrary()) return 1;
  auto get = Export<GetFrequency>("Get_Frequency");
  if (get == nullptr) return Fail("the library lacks Get_Frequency");
  std::vector<unsigned> rates(kClockCount);
  for (unsigned i = 0; i < kClockCount; ++i) rates[i] = static_cast<unsigned>(get(Id(i)));
  if (json) {
    PrintJson(rates);
    return 0;
  }
  std::vector<std::vector<int>> children(kClockCount);
  std::vector<int> roots;
  for (unsigned i = 0; i < kClockCount; ++i) {
    const int parent = CurrentParent(kClockTable[i]);
    if (parent < 0) {
      roots.push_back(static_cast<int>(i));
    } else {
      children[parent].push_back(static_cast<int>(i));
    }
  }
  for (int root : roots) PrintTree(root, 0, children, rates);
  return 0;
}

// The ClockId of a name, an index or "cpu"; false when it names no node.
bool Resolve(const std::string& text, unsigned* id, std::string* label) {
  if (strcasecmp(text.c_str(), "cpu") == 0) {
    *id = kCpuId;
    *label = "cpu (ARM, 24)";
    return true;
  }
  unsigned long long index = 0;
  if (ParseNumber(text, &index)) {
    if (index >= kClockCount) return false;
  } else {
    // The first node of that name: index 18 shares its name with 17 and is
    // reached by its index.
    index = kClockCount;
    for (unsigned i = 0; i < kClockCount && index == kClockCount; ++i) {
      if (strcasecmp(kClockTable[i].name, text.c_str()) == 0) index = i;
    }
    if (index == kClockCount) return false;
  }
  *id = Id(static_cast<unsigned>(index));
  *label = std::string(kClockTable[index].name) + " (" + std::to_string(index) + ")";
  return true;
}

constexpr const char* kClockSummary = "read or change one clock of the tree";
constexpr const char* kClockUsage =
    "kestra clock get NAME|INDEX|cpu | kestra clock set NAME|INDEX|cpu VALUE\n"
    "  VALUE by class: a rate in Hz (PLL, PFD; 0 stops), a divider count or a\n"
    "  rate (divider), 0/1 or a rate (LDB divider), an input index or an exact\n"
    "  input rate (selector), a gate mode 0..3 (gate)";

int Clock(const Args& args);

int Clock(const Args& args) {
  const bool get = args.size() == 2 && args[0] == "get";
  const bool set = args.size() == 3 && args[0] == "set";
  if (!get && !set)
    return UsageError(Command{"clock", kClockSummary, kClockUsage, Clock},
                      "expected get NAME or set NAME VALUE");
  unsigned id = 0;
  std::string label;
  if (!Resolve(args[1], &id, &label)) {
    return Fail("no clock '" + args[1] + "' (a node name, an index 0..199 or cpu)");
  }
  unsigned long long value = 0;
  if (set && (!ParseNumber(args[2], &value) || value > 0xFFFFFFFFull)) {
    return Fail("'" + args[2] + "' is not a 32-bit value");
  }
  if (!LoadLibrary()) return 1;
  auto get_frequency = Export<GetFrequency>("Get_Frequency");
  auto set_frequency = Export<SetFrequency>("Set_Frequency");
  if (get_frequency == nullptr || set_frequency == nullptr) {
    return Fail("the library lacks Get_Frequency and Set_Frequency");
  }
  const int result = set ? set_frequency(id, static_cast<unsigned>(value)) : get_frequency(id);
  if (result == -1) return Fail("the library knows no clock " + label);
  const unsigned hz = static_cast<unsigned>(result);
  std::printf("%s: %u Hz  %s\n", label.c_str(), hz, Mhz(hz).c_str());
  return 0;
}

KESTRA_COMMAND({"clocks", "the clock tree with each node's class, register field and rate",
                "kestra clocks [--json]", Clocks});
KESTRA_COMMAND({"clock", kClockSummary, kClockUsage, Clock});

}  // namespace
}  // namespace kestra_tool
