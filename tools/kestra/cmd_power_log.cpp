// kestra power-log: the board's timeline of supply and CPU-clock changes
// with the electrical guard's findings, and of the system requests around
// them (power-off, clean reboot, thread priority, the backlight's events).
#include <cstdio>

#include "board/power_supply.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& Self();

int Run(const Args& args) {
  bool clear = false;
  bool violations_only = false;
  for (const std::string& a : args) {
    if (a == "--clear") {
      clear = true;
    } else if (a == "--violations") {
      violations_only = true;
    } else {
      return UsageError(Self(), "unknown argument '" + a + "'");
    }
  }
  if (!AttachBoard()) return 1;
  const auto events = violations_only ? sim::board::GuardViolations() : sim::board::PowerEvents();
  std::printf("%s: %zu\n", violations_only ? "guard violations" : "power events", events.size());
  for (const auto& e : events) std::printf("%s\n", sim::board::Describe(e).c_str());
  if (clear) sim::board::ClearPowerEvents();
  return 0;
}

const Command kCommand = {
    "power-log", "the board's supply and CPU-clock changes with the electrical guard's findings",
    "kestra [--board DIR] power-log [--violations] [--clear]", Run,
    "Shows, oldest first, every write to the PMIC or the regulator device, to\n"
    "PLL1, the core regulator, the CPU divider and the clock switch, with the\n"
    "CPU clock and the ARM core voltage after it (\"CPU TOO FAST\" where the CPU\n"
    "ran faster than that voltage allows), and the power-off, clean-reboot,\n"
    "thread-priority and backlight-event requests between them.\n"
    "  --violations  only the moments the CPU ran too fast\n"
    "  --clear       clear the log after showing it\n"};
const Command& Self() {
  return kCommand;
}
KESTRA_COMMAND({kCommand});

}  // namespace
}  // namespace kestra_tool
