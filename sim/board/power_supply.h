// The module's supplies as the hardware delivers them: the PMIC's (or on
// 'mx6x' modules the regulator device's) outputs computed from their
// registers, the processor's on-chip core regulators from the core-regulator
// register, and an electrical guard that checks, at every change of a
// voltage or of the CPU clock, that the CPU does not run faster than its
// core voltage allows; it also notes each rail above its limit, the SoC
// rail below the operating point's SoC target for the CPU clock, and a
// change made before a rail it depends on has settled.
//
// The same log keeps what the system was asked for around those changes:
// power-off and clean-reboot requests, thread-priority calls and the named
// events the backlight driver listens to, so that a test sees one timeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::board {

// The core-regulator register (PMU_REG_CORE) in the analog block, with its
// 5-bit target fields; 31 in a field is bypass. A booted module has all
// three in bypass.
constexpr std::uint32_t kCoreRegulatorOffset = 0x140;
constexpr std::uint32_t kCoreRegulatorBooted = 0x007C3E1F;
constexpr unsigned kArmTargetShift = 0;
constexpr unsigned kPuTargetShift = 9;
constexpr unsigned kSocTargetShift = 18;

// What rail number n (0 to 13, the module's rail numbering) delivers, in mV.
constexpr unsigned kRails = 14;
std::uint32_t DeliveredMillivolts(unsigned rail);
// A rail held at a voltage from outside, as a bench supply on it would:
// DeliveredMillivolts then gives that voltage whatever the rail's regulator
// is set to (and so do the on-chip regulators it feeds in bypass). The
// highest voltage taken is kMaxForcedMillivolts; unknown rails are ignored.
constexpr std::uint32_t kMaxForcedMillivolts = 6000;
void ForceSupply(unsigned rail, std::uint32_t millivolts);
// Lets the rail deliver what its regulator makes again.
void ReleaseSupply(unsigned rail);
// The CPU clock as the clock controller's and PLL1's registers make it.
std::uint32_t CpuClockHz();
// The VPU clock as the clock controller's and the PLLs' registers make it.
std::uint32_t VpuClockHz();
// The lowest ARM core voltage a CPU rate is allowed to run at.
std::uint32_t NeededArmMillivolts(std::uint32_t cpu_hz);

enum class PowerEventKind : std::uint8_t {
  kPmicWrite = 1,       // reg, value: a register byte written to the PMIC
  kRegulatorWrite = 2,  // reg, value: a register byte of the 'mx6x' regulator device
  kAnalogWrite = 3,     // reg: offset in the analog block (PLL1, core regulator)
  kCcmWrite = 4,        // reg: offset in the clock controller (CPU divider, clock switch)
  kPowerOff = 5,        // GwesPowerOffSystem
  kCleanReboot = 6,     // SetCleanRebootFlag
  kGetPriority = 7,     // value: the priority answered
  kSetPriority = 8,     // value: the priority asked for
  kEventSet = 9,        // name, data: a listened event set
  kEventPulse = 10,     // name, data: a listened event pulsed
};

// What else the guard found after an event (PowerEvent::findings).
enum GuardFinding : std::uint8_t {
  kOverVoltage = 1,    // a rail delivers more than its limit
  kSocBelowTable = 2,  // VDD_SOC_CAP below the SoC target of the CPU and VPU clocks
  kUnsettled = 4,      // changed within kSettleMicroseconds of a rail it depends on
};

// The rails' upper limits (mV, by rail number), as the rails report them.
std::uint32_t RailLimitMillivolts(unsigned rail);
// How long a supply rail takes to settle after it changed: an on-chip
// regulator and the rail feeding it, and the CPU clock and the core rails,
// depend on each other.
constexpr std::uint64_t kSettleMicroseconds = 2000;

struct PowerEvent {
  std::uint64_t sequence;
  std::uint64_t micros;  // simulated time
  std::uint32_t pid;
  PowerEventKind kind;
  std::uint8_t violation;  // the guard's finding after this event: CPU too fast
  std::uint8_t findings;   // GuardFinding bits
  std::uint32_t reg;
  std::uint32_t value;
  std::uint32_t data;    // event data
  std::uint32_t cpu_hz;  // after the event
  std::uint32_t arm_mv;  // ARM core voltage after the event
  char name[32];         // event name
};

// Called by the models (under the model lock) after a change that may move
// a supply or the CPU clock; checks the guard and logs the change.
void NoteSupplyChange(PowerEventKind kind, std::uint32_t reg, std::uint32_t value);
// Called by the platform for a request of the system.
void NoteSystemRequest(PowerEventKind kind, std::int32_t value, const char* name = nullptr,
                       std::uint32_t data = 0);
// The named events whose changes the log keeps.
bool ListenedEvent(const char16_t* name);

// The events logged since the log was last cleared, and of those only the
// ones after mark (see PowerLogMark) when one is given.
std::vector<PowerEvent> PowerEvents(std::uint64_t mark = 0);
// The events at which the CPU ran faster than its core voltage allowed.
std::vector<PowerEvent> GuardViolations(std::uint64_t mark = 0);
// The events with any of the findings in mask, after mark when one is given.
std::vector<PowerEvent> GuardFindings(std::uint8_t mask, std::uint64_t mark = 0);
// Where the log stands now: a command that looks at what its own calls did
// marks it first, leaving the board's log to everyone else as it is.
std::uint64_t PowerLogMark();
void ClearPowerEvents();
// The kind as the log names it ("pmic", "power-off", ...; "?" for none).
const char* PowerEventKindName(PowerEventKind kind);
std::string Describe(const PowerEvent& event);

}  // namespace sim::board
