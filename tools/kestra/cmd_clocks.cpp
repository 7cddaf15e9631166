// kestra clocks: the clock tree with every node's class, register field,
// gate state and rate, indented under the input it runs from; as JSON, as a
// Graphviz graph or drawn to SVG.
// kestra clock get|set: one clock's rate, or a change of it, by name, index
// or "cpu".
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blocks.h"
#include "board/ccm_model.h"
#include "board/memory_map.h"
#include "clock_graph.h"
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

// The cpu has an id of its own beside the ids of the table's nodes. Resolve pairs it with the
// table index ARM, so that the class, gate and field shown for "cpu" come from that row while its
// rate comes from id 0.
constexpr unsigned kCpuId = 0;
// Turns a table index into the id that Get_Frequency and Set_Frequency take: index 24 gives
// 0x80010018. The index is not checked here; BuildTree stays below kClockCount by its loop and
// Resolve refuses larger numbers before calling this.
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
      // A field one bit wide is printed as a single bit number, such as [5], instead of [5..5].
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
  // Nodes other than selectors run from their first input, so slot 0 stands for them without a
  // register read.
  unsigned at = 0;
  if (s.cls == kestra::clocks::kSelector) {
    // The mask is applied before the shift, so it covers the field where it lies in the register.
    // For a field [12..10] and a register of 0x1400, the bits left are 0x1400 and the shift by 10
    // gives input 5.
    at = (sim::board::Peek32(sim::board::kCcmPhysical + s.offset) & s.Mask()) >> s.low;
    // The select field can hold a number past the end of the parents array. Such a node counts as
    // having no input, which makes it a root in BuildTree instead of reading outside the row.
    if (at >= kestra::clocks::kMaxParents) return -1;
  }
  return s.parents[at] == kNoParent ? -1 : s.parents[at];
}

// Six decimals keep single hertz visible: 24000001 becomes "24.000001 MHz".
std::string Mhz(unsigned hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f MHz", hz / 1e6);
  return text;
}

// The gate bit within a PFD lane's own byte. Readers shift the register down by 8 bits per lane
// before testing it, and ClockUngate shifts this mask up by the same amount.
constexpr unsigned kPfdGate = 0x80;

// The gate state of a node that has one: a clock gate's mode, a PFD lane's
// gate bit; empty for nodes without a gate.
std::string GateState(const ClockRow& s) {
  if (s.cls == kestra::clocks::kGate) {
    // The mode is the two bits from s.low upwards. The mask with 3 also keeps the index inside the
    // four names of kModes: with low 10, a register of 0x0C00 gives 3, "on".
    const unsigned mode = (sim::board::Peek32(sim::board::kCcmPhysical + s.offset) >> s.low) & 3;
    static const char* const kModes[] = {"off", "run", "run(2)", "on"};
    return kModes[mode];
  }
  if (s.cls == kestra::clocks::kPfd) {
    // Lanes are one byte apart. For lane 2 the shift is 16, so a register of 0x00800000 leaves
    // 0x80 and the lane is "gated".
    const unsigned bits = sim::board::Peek32(sim::board::kCcmPhysical + s.offset) >> (8 * s.value);
    return (bits & kPfdGate) != 0 ? "gated" : "open";
  }
  return "";
}

// Looks at the node's own gate and not at those above it, so an open gate under a closed one is
// not closed here. Nodes without a gate give an empty state and count as open. The strings must
// match those GateState returns.
bool Closed(const ClockRow& s) {
  const std::string g = GateState(s);
  return g == "off" || g == "gated";
}

// One reading of the clock tree, with children and rates indexed by table index. The sizes are
// given in parentheses on purpose: braces around kClockCount would make the rates a list of one
// element holding that number.
struct Tree {
  std::vector<std::vector<int>> children = std::vector<std::vector<int>>(kClockCount);
  std::vector<int> roots;
  std::vector<unsigned> rates = std::vector<unsigned>(kClockCount);
};

// Asks the library for the rates but reads the links from the register model through
// CurrentParent. A node lands either in roots or in the list of exactly one parent, and since the
// loop runs upwards, both kinds of list are in index order. The links are as of this call; a
// selector changed later needs a new tree.
Tree BuildTree(GetFrequency* get) {
  Tree t;
  for (unsigned i = 0; i < kClockCount; ++i) {
    t.rates[i] = static_cast<unsigned>(get(Id(i)));
    const int parent = CurrentParent(kClockTable[i]);
    if (parent < 0) {
      t.roots.push_back(static_cast<int>(i));
    } else {
      t.children[parent].push_back(static_cast<int>(i));
    }
  }
  return t;
}

// Prints the node before its children, two spaces deeper per level, so a node at depth 2 starts
// after four spaces. The column widths must stay in step with the heading that Clocks prints.
void PrintTree(const Tree& t, int node, int depth) {
  const ClockRow& s = kClockTable[node];
  std::string label = std::string(2 * depth, ' ') + s.name + " (" + std::to_string(node) + ")";
  std::printf("%-44s %-17s %-18s %-6s %11u Hz  %s\n", label.c_str(), ClassName(s.cls),
              Field(s).c_str(), GateState(s).empty() ? "-" : GateState(s).c_str(), t.rates[node],
              Mhz(t.rates[node]).c_str());
  for (int child : t.children[node]) PrintTree(t, child, depth + 1);
}

// Builds the node's object with its children nested inside, recursively. "inputs" lists what the
// node could run from, by table index, while "parent" is the one it runs from now.
Json NodeJson(const Tree& t, int node) {
  const ClockRow& s = kClockTable[node];
  Json inputs = Json::array();
  // Unused input slots are left out, so a position in "inputs" matches the select value only while
  // no empty slot comes before it.
  for (unsigned p = 0; p < kestra::clocks::kMaxParents; ++p) {
    if (s.parents[p] != kNoParent) inputs.push_back(s.parents[p]);
  }
  const int parent = CurrentParent(s);
  const std::string gate = GateState(s);
  Json j = {{"index", node},
            {"name", s.name},
            {"class", ClassName(s.cls)},
            {"register", s.offset == kNoRegister ? Json(nullptr) : Json(s.offset)},
            {"field", Field(s)},
            {"high", s.high},
            {"low", s.low},
            {"value", s.value},
            {"inputs", inputs},
            {"parent", parent < 0 ? Json(nullptr) : Json(parent)},
            {"gate", gate.empty() ? Json(nullptr) : Json(gate)},
            {"rate", t.rates[node]}};
  Json children = Json::array();
  for (int child : t.children[node]) children.push_back(NodeJson(t, child));
  j["children"] = children;
  return j;
}

// Appends the node and then what runs from it, depth first, so a parent stands before its
// children. The list is added to and not cleared, which lets Clocks gather several roots into one.
void Subtree(const Tree& t, int node, std::vector<int>* out) {
  out->push_back(node);
  for (int child : t.children[node]) Subtree(t, child, out);
}

// The ClockId of a name, an index or "cpu"; false when it names no node.
bool Resolve(const std::string& text, unsigned* id, unsigned* index_out, std::string* label) {
  // The outputs are written only when the text names a node; on false the caller's values stay as
  // they were. "cpu" is tried first, then a number, then a name, and letter case does not matter
  // for the words.
  if (strcasecmp(text.c_str(), "cpu") == 0) {
    *id = kCpuId;
    *index_out = kestra::clocks::ARM;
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
    // kClockCount doubles as "not found yet": the loop ends as soon as index holds a real
    // position, which keeps the first match.
    for (unsigned i = 0; i < kClockCount && index == kClockCount; ++i) {
      if (strcasecmp(kClockTable[i].name, text.c_str()) == 0) index = i;
    }
    if (index == kClockCount) return false;
  }
  *id = Id(static_cast<unsigned>(index));
  *index_out = static_cast<unsigned>(index);
  *label = std::string(kClockTable[index].name) + " (" + std::to_string(index) + ")";
  return true;
}

// Filled by the option parser before Clocks runs. An empty node means the whole tree, and an empty
// svg means that no drawing was asked for.
struct ClocksOptions {
  std::string node;
  bool json = false;
  bool dot = false;
  std::string svg;
} co;

std::string Dot(const Tree& t, const std::vector<int>& nodes) {
  std::vector<ClockGraphNode> graph;
  for (int n : nodes) {
    const ClockRow& s = kClockTable[n];
    const int parent = CurrentParent(s);
    // The parent of a chosen top node lies outside the list, so that node is drawn as a root
    // instead of with an edge to a node the graph lacks. A parent of -1 is never in the list and
    // ends the same way.
    const bool in_view = std::find(nodes.begin(), nodes.end(), parent) != nodes.end();
    graph.push_back({n, s.name, ClassName(s.cls), t.rates[n], in_view ? parent : -1, Closed(s)});
  }
  return ClockGraphDot(graph);
}

// Loads the board, takes one reading of the whole tree, picks the top nodes and then writes one
// form of output. The whole tree is built even for a single NODE, since its children are known
// only once every node's current input has been read.
int Clocks() {
  if (!LoadWithBlocks({"CCM"})) return kExitFailed;
  auto get = NeedExport<GetFrequency>("Get_Frequency");
  if (get == nullptr) return kExitFailed;
  std::vector<int> tops;
  const Tree t = BuildTree(get);
  if (!co.node.empty()) {
    unsigned id = 0, index = 0;
    std::string label;
    if (!Resolve(co.node, &id, &index, &label)) {
      return UsageError("no clock '" + co.node + "' (a node name, an index 0..199 or cpu)");
    }
    tops.push_back(static_cast<int>(index));
  } else {
    tops = t.roots;
  }
  std::vector<int> nodes;
  for (int top : tops) Subtree(t, top, &nodes);
  if (co.dot || !co.svg.empty()) {
    const std::string dot = Dot(t, nodes);
    if (co.svg.empty()) {
      std::fwrite(dot.data(), 1, dot.size(), stdout);
      return kExitDone;
    }
    std::string error;
    if (!RenderDot(dot, co.svg, &error)) return Fail(error);
    // With "-" the drawing itself goes to standard output, so this line is held back to keep it
    // out of the picture.
    if (co.svg != "-") std::printf("wrote %s: %zu clocks\n", co.svg.c_str(), nodes.size());
    return kExitDone;
  }
  if (co.json) {
    Json list = Json::array();
    for (int top : tops) list.push_back(NodeJson(t, top));
    // A named node gives a bare object and the whole tree an array. list[0] exists in the first
    // case, because a resolved name puts exactly one entry in tops.
    return PrintJson(co.node.empty() ? list : list[0]);
  }
  // RATE is 14 wide to cover the 11 digits and the " Hz" that PrintTree writes after them.
  std::printf("%-44s %-17s %-18s %-6s %14s  %s\n", "NODE (INDEX)", "CLASS", "FIELD", "GATE", "RATE",
              "MHZ");
  for (int top : tops) PrintTree(t, top, 0);
  return kExitDone;
}

// Shared by get, set and ungate, which bind their options to the same fields; value is bound by
// set alone.
struct ClockOptions {
  std::string node;
  unsigned long long value = 0;
  bool json = false;
} cl;

struct ClockExports {
  GetFrequency* get;
  SetFrequency* set;
};

// The common start of get, set and ungate. The name is resolved before the board is loaded, so a
// mistyped NODE is a usage error without touching the board. On false, status holds the exit code
// to return; on true it has no meaning and the callers leave it unread.
bool LoadClock(ClockExports* x, unsigned* id, unsigned* index, std::string* label, int* status) {
  *status = kExitFailed;
  if (!Resolve(cl.node, id, index, label)) {
    *status = UsageError("no clock '" + cl.node + "' (a node name, an index 0..199 or cpu)");
    return false;
  }
  if (!LoadWithBlocks({"CCM"})) return false;
  x->get = NeedExport<GetFrequency>("Get_Frequency");
  x->set = NeedExport<SetFrequency>("Set_Frequency");
  // Both functions are required, also for a plain get, so callers may use either without a check.
  return x->get != nullptr && x->set != nullptr;
}

// Prints the rate that a library call answered, as text or JSON. The gate state is read here,
// after that call, so it shows what a set or ungate left behind. The note appears in JSON alone;
// ClockSet writes its text form to stderr.
int Report(const std::string& label, const ClockRow& row, int result, const char* note) {
  // -1 must be caught before the cast, which would turn it into a rate of 4294967295 Hz.
  if (result == -1) return Fail("the library knows no clock " + label);
  const unsigned hz = static_cast<unsigned>(result);
  if (cl.json) {
    Json j = {{"clock", row.name}, {"rate", hz}};
    const std::string gate = GateState(row);
    j["gate"] = gate.empty() ? Json(nullptr) : Json(gate);
    if (note != nullptr) j["note"] = note;
    PrintJson(j);
  } else {
    std::printf("%s: %u Hz  %s\n", label.c_str(), hz, Mhz(hz).c_str());
  }
  return kExitDone;
}

int ClockGet() {
  ClockExports x;
  unsigned id = 0, index = 0;
  std::string label;
  int status = 0;
  if (!LoadClock(&x, &id, &index, &label, &status)) return status;
  return Report(label, kClockTable[index], x.get(id), nullptr);
}

// Passes the value on unchanged, then judges the answer by the node's class. The outcome is one of
// three: the rate as asked, a rate with a note and exit success, or a failure that prints no rate.
int ClockSet() {
  ClockExports x;
  unsigned id = 0, index = 0;
  std::string label;
  int status = 0;
  if (!LoadClock(&x, &id, &index, &label, &status)) return status;
  const ClockRow& row = kClockTable[index];
  const unsigned asked = static_cast<unsigned>(cl.value);
  const int result = x.set(id, asked);
  // Checked here as well as in Report, because the comparisons below would take the cast -1 for a
  // real rate.
  if (result == -1) return Fail("the library knows no clock " + label);
  const unsigned hz = static_cast<unsigned>(result);
  // Only for these two classes is the value compared with the rate. Elsewhere it may be a count,
  // an input or a mode: setting a gate to 3 answers with a rate in Hz, and that difference means
  // nothing.
  const bool takes_rate = row.cls == kestra::clocks::kPll || row.cls == kestra::clocks::kPfd;
  std::string why;
  bool failed = false;
  // Tested first, so that a gated lane is named as the cause before the cases on the rate can
  // claim it. The gate is read after the set. Asking for 0 is left out, since a stopped lane is
  // then what was wanted.
  if (row.cls == kestra::clocks::kPfd && asked != 0 && GateState(row) == "gated") {
    why =
        "the lane is gated and setting a rate keeps it gated; open it with 'kestra clock "
        "ungate " +
        std::string(row.name) + "'";
    failed = true;
  } else if (row.cls == kestra::clocks::kGate && asked != 0 && hz == 0) {
    // Not a failure: the gate took its mode, and the note explains the 0 Hz.
    why = "the gate is open but its input runs at 0 Hz";
  } else if (takes_rate && asked != 0 && hz == 0) {
    why = "the node did not start (its input runs at 0 Hz or the rate has no setting)";
    // Here a rate was wanted and none runs, so this fails, while a nonzero rate off the mark in
    // the next case passes with a note.
    failed = true;
  } else if (takes_rate && hz != asked) {
    why =
        "the nearest rate the node's field reaches (the value is clamped to its range and "
        "rounded to a step)";
  }
  const std::string reached =
      label + ": asked for " + std::to_string(asked) + " Hz, reached " + std::to_string(hz) + " Hz";
  // A rate not reached is a failure: it is named, and no rate is printed.
  if (failed) return Fail(reached + ": " + why);
  // The note goes to stderr so that standard output keeps just the rate line; in JSON it travels
  // inside the object.
  if (!why.empty() && !cl.json)
    std::fprintf(stderr, "kestra: %s: %s\n", reached.c_str(), why.c_str());
  return Report(label, row, result, why.empty() ? nullptr : why.c_str());
}

// Opens a clock gate (mode 3, on in every mode) or a PFD lane's gate again.
int ClockUngate() {
  ClockExports x;
  unsigned id = 0, index = 0;
  std::string label;
  int status = 0;
  if (!LoadClock(&x, &id, &index, &label, &status)) return status;
  const ClockRow& row = kClockTable[index];
  if (row.cls == kestra::clocks::kGate) {
    // For a gate the set call does the whole job, and its answer is the rate reported.
    return Report(label, row, x.set(id, 3), nullptr);
  }
  if (row.cls != kestra::clocks::kPfd) {
    return UsageError(std::string(row.name) + " is a " + ClassName(row.cls) +
                      ", which has no gate (gates and PFD lanes have one)");
  }
  // The lane's gate bit is cleared through the library's register access,
  // as a driver would: the rate-setting call keeps a gated lane gated.
  auto read = NeedExport<DWORD WINAPI(DWORD)>("IoReadU32");
  auto write = NeedExport<BOOL WINAPI(DWORD, DWORD)>("IoWriteU32");
  if (read == nullptr || write == nullptr) return kExitFailed;
  const unsigned physical = sim::board::kCcmPhysical + row.offset;
  // Clears the gate bit of this lane and writes the others back as read, since the lanes share one
  // register. For lane 2 the mask is 0x80 << 16, or 0x00800000.
  const unsigned value = read(physical) & ~(kPfdGate << (8 * row.value));
  if (!write(physical, value)) return Fail("the library could not write the PFD register");
  // The register write gives no rate, so it is asked for afresh once the lane is open.
  return Report(label, row, x.get(id), nullptr);
}

void AddClocks(CLI::App& app) {
  CLI::App* c =
      AddCommand(app, "clocks",
                 "the clock tree with each node's class, register field, gate and rate", Clocks);
  c->add_option("NODE", co.node, "only this node and what runs from it (name, index or cpu)");
  CLI::Option* json = AddJson(c, &co.json);
  CLI::Option* dot = c->add_flag("--dot", co.dot, "print the tree as a Graphviz graph");
  // One form of output at a time: a picture is never printed for --json.
  c->add_option("--svg", co.svg,
                "draw the tree to FILE (- for standard output) with Graphviz's dot")
      ->type_name("FILE")
      ->excludes(json)
      ->excludes(dot);
  dot->excludes(json);
  c->footer(
      "GATE is a clock gate's mode (off, run, on) or a PFD lane's gate (gated, open).\n"
      "In the pictures closed gates and what runs from them are grey.");

  CLI::App* clock = AddGroup(app, "clock", "read, change or ungate one clock of the tree");
  clock->footer(
      "NODE is a node name, an index 0..199 or cpu. VALUE by class: a rate in Hz\n"
      "(PLL, PFD; 0 stops), a divider count or a rate (divider), 0/1 or a rate (LDB\n"
      "divider), an input index or an exact input rate (selector), a gate mode 0..3\n"
      "(gate). When the rate reached differs from the one asked for, clock set says\n"
      "why; a gated PFD lane fails (exit 1) until 'kestra clock ungate' opens it.");
  CLI::App* get = AddCommand(*clock, "get", "one clock's rate", ClockGet);
  get->add_option("NODE", cl.node, "name, index or cpu")->required();
  AddJson(get, &cl.json);
  CLI::App* set =
      AddCommand(*clock, "set", "change one clock and print the rate reached", ClockSet);
  set->add_option("NODE", cl.node, "name, index or cpu")->required();
  // The upper limit is what fits in 32 bits, which lets ClockSet narrow the value to unsigned
  // without loss.
  AddNumber(set, "VALUE", &cl.value, 0, 0xFFFFFFFF, "the value, by the node's class")->required();
  AddJson(set, &cl.json);
  CLI::App* ungate =
      AddCommand(*clock, "ungate", "open a clock gate or a PFD lane again", ClockUngate);
  ungate->add_option("NODE", cl.node, "a gate or PFD node: name or index")->required();
  AddJson(ungate, &cl.json);
}
KESTRA_COMMAND(AddClocks, "clocks", "clock");

}  // namespace
}  // namespace kestra_tool
