// kestra opp: move the CPU to an operating point through SetOperatingPoint,
// or take the power-off path, and show the clock and core voltages after.
#include <cstdio>
#include <string>

#include "board/power_supply.h"
#include "command.h"
#include "platform/coredll.h"
#include "power/operating_points.h"

namespace kestra_tool {
namespace {

using SetOperatingPointFn = unsigned(unsigned);

// Some changes' worth, each up to about a second with a PLL slow to lock.
constexpr DWORD kLockWaitMs = 30000;

// The CPU rate a request reaches: PLL1 at 24, 792 or 996 MHz and the CPU
// divider of at most 8 that does not go below the request; 0 for the rates
// 1 to 8, which the library refuses.
unsigned Reached(unsigned long long rate) {
  if (rate <= 8) return 0;
  if (rate > 996000000) rate = 996000000;
  if (rate == 24000000) return 24000000;
  const unsigned long long pll = rate > 792000000 ? 996000000 : 792000000;
  unsigned long long divider = pll / rate;
  if (divider < 1) divider = 1;
  if (divider > 8) divider = 8;
  return static_cast<unsigned>(pll / divider);
}

bool PoweredOff(std::uint64_t mark) {
  for (const auto& e : sim::board::PowerEvents(mark)) {
    if (e.kind == sim::board::PowerEventKind::kPowerOff) return true;
  }
  return false;
}

struct Options {
  unsigned long long rate = 0;
  bool json = false;
} o;

// Why the call did not do what was asked, or empty when it did. The
// library reports the rate found on entry whatever happens: the module
// tells whether the change was made.
std::string Failure(unsigned long long rate, unsigned cpu, unsigned arm, bool violated,
                    bool powered_off) {
  if (violated) return "the CPU ran faster than its core voltage allowed";
  if (rate == 0) return powered_off ? "" : "SetOperatingPoint did not ask for the power-off";
  if (cpu == Reached(rate) && arm >= sim::board::NeededArmMillivolts(cpu)) return "";
  return "the CPU did not reach its operating point (request refused, or rails not programmed): "
         "cpu " +
         std::to_string(cpu) + " Hz, arm " + std::to_string(arm) + " mV";
}

int Run() {
  const unsigned long long rate = o.rate;
  const bool json = o.json;
  // The clock controller and the core regulators are what the call changes.
  if (!LoadWithBlocks({"CCM", "ANALOG"})) return kExitFailed;
  auto set = NeedExport<SetOperatingPointFn>("SetOperatingPoint");
  if (set == nullptr) return kExitFailed;
  // The change and what it left are looked at with the module to this
  // command: another process's change between the two would be taken for
  // this one's. The board's log stays as it is for power-log; only what
  // came after the mark is this command's.
  const HANDLE lock = CreateMutexW(nullptr, FALSE, kestra::opp::kChangeMutexName);
  const DWORD waited = lock == nullptr ? WAIT_FAILED : WaitForSingleObject(lock, kLockWaitMs);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    if (lock != nullptr) CloseHandle(lock);
    return Fail("another process kept the operating point to itself");
  }
  const std::uint64_t mark = sim::board::PowerLogMark();
  const unsigned before = set(static_cast<unsigned>(rate));
  const unsigned cpu = sim::board::CpuClockHz();
  const unsigned arm = sim::board::DeliveredMillivolts(12);
  const unsigned soc = sim::board::DeliveredMillivolts(13);
  const auto violations = sim::board::GuardViolations(mark);
  const bool powered_off = PoweredOff(mark);
  ReleaseMutex(lock);
  CloseHandle(lock);
  const std::string failure = Failure(rate, cpu, arm, !violations.empty(), powered_off);
  if (!failure.empty()) {
    for (const auto& v : violations) {
      std::fprintf(stderr, "guard: %s\n", sim::board::Describe(v).c_str());
    }
    return Fail(failure);
  }
  if (json) {
    return PrintJson({{"result", before},
                      {"cpu", cpu},
                      {"arm_mv", arm},
                      {"soc_mv", soc},
                      {"core_mv", sim::board::DeliveredMillivolts(1)},
                      {"soc_supply_mv", sim::board::DeliveredMillivolts(2)},
                      {"guard_violations", violations.size()}});
  }
  std::printf(
      "before: %u Hz\ncpu:    %u Hz\narm:    %u mV (VDD_Core %u mV)\nsoc:    %u mV "
      "(VDD_SOC %u mV)\n",
      before, cpu, arm, sim::board::DeliveredMillivolts(1), soc,
      sim::board::DeliveredMillivolts(2));
  return kExitDone;
}

void AddOpp(CLI::App& app) {
  CLI::App* opp = AddGroup(app, "opp", "move the CPU to an operating point, or power off");
  opp->footer(
      "set HZ: the CPU to the nearest reachable rate at or above HZ (rates above\n"
      "996000000 run at it; 1 to 8 are refused), the core voltages to the table's\n"
      "targets; off: backlight off, VPU gated, PLL1 in bypass, then the power-off\n"
      "request. Prints the rate before the call and the clock and voltages after;\n"
      "a change that was not made fails, naming why (and any moment the electrical\n"
      "guard saw the CPU faster than its voltage), and prints no values.");
  CLI::App* set = AddCommand(*opp, "set", "the CPU to an operating point", Run);
  AddNumber(set, "HZ", &o.rate, 1, 0xFFFFFFFF, "the rate in Hz ('opp off' powers off)")->required();
  AddJson(set, &o.json);
  CLI::App* off = AddCommand(*opp, "off", "take the power-off path", [] {
    o.rate = 0;
    return Run();
  });
  AddJson(off, &o.json);
}
KESTRA_COMMAND(AddOpp, "opp");

}  // namespace
}  // namespace kestra_tool
