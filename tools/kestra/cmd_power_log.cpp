// kestra power-log: the board's timeline of supply and CPU-clock changes
// with the electrical guard's findings, and of the system requests around
// them (power-off, clean reboot, thread priority, the backlight's events).
#include <cstdio>
#include <cstring>
#include <string>

#include "board/power_supply.h"
#include "command.h"

namespace kestra_tool {
namespace {

// Shows the events the board has recorded and, on request, empties the log afterwards. Run only
// attaches to the board, without loading the library, and fetches either the whole log or the
// guard's findings. It prints them through EventJson or as one described line per event. Clearing
// has to stay last on both paths, since it removes what is being shown.
struct Options {
  bool clear = false;
  bool violations_only = false;
  bool json = false;
} o;

// The name is a fixed-size array that may be full with no terminator, so strnlen bounds the read;
// an empty name becomes null.
Json EventJson(const sim::board::PowerEvent& e) {
  const std::string name(e.name, strnlen(e.name, sizeof e.name));
  return {{"sequence", e.sequence},
          {"time_us", e.micros},
          {"pid", e.pid},
          {"kind", sim::board::PowerEventKindName(e.kind)},
          {"register", e.reg},
          {"value", e.value},
          {"data", e.data},
          {"name", name.empty() ? Json(nullptr) : Json(name)},
          {"cpu_hz", e.cpu_hz},
          {"arm_mv", e.arm_mv},
          {"cpu_too_fast", e.violation != 0}};
}

int Run() {
  const bool clear = o.clear;
  const bool violations_only = o.violations_only;
  if (!AttachBoard()) return kExitFailed;
  // Fetched once, so the count in the heading and the lines under it agree.
  const auto events = violations_only ? sim::board::GuardViolations() : sim::board::PowerEvents();
  if (o.json) {
    Json list = Json::array();
    for (const auto& e : events) list.push_back(EventJson(e));
    // The key follows the filter: "guard_violations" with --violations, otherwise "power_events".
    // An empty log gives an empty array.
    PrintJson({{violations_only ? "guard_violations" : "power_events", list}});
    if (clear) sim::board::ClearPowerEvents();
    return kExitDone;
  }
  std::printf("%s: %zu\n", violations_only ? "guard violations" : "power events", events.size());
  for (const auto& e : events) std::printf("%s\n", sim::board::Describe(e).c_str());
  // The filter is not passed on: --violations narrows what is shown, not this call.
  if (clear) sim::board::ClearPowerEvents();
  return kExitDone;
}

void AddPowerLog(CLI::App& app) {
  CLI::App* c = AddCommand(
      app, "power-log",
      "the board's supply and CPU-clock changes with the electrical guard's findings", Run);
  c->add_flag("--violations", o.violations_only, "only the moments the CPU ran too fast");
  c->add_flag("--clear", o.clear, "clear the log after showing it");
  AddJson(c, &o.json);
  c->footer(
      "Shows, oldest first, every write to the PMIC or the regulator device, to\n"
      "PLL1, the core regulator, the CPU divider and the clock switch, with the\n"
      "CPU clock and the ARM core voltage after it (\"CPU TOO FAST\" where the CPU\n"
      "ran faster than that voltage allows), and the power-off, clean-reboot,\n"
      "thread-priority and backlight-event requests between them.");
}
KESTRA_COMMAND(AddPowerLog, "power-log");

}  // namespace
}  // namespace kestra_tool
