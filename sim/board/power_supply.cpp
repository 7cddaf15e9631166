// Delivered voltages, the CPU clock from its registers, the electrical guard
// and the log of supply changes and system requests.
#include "board/power_supply.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/ccm_model.h"
#include "board/i2c_bus.h"
#include "board/memory_map.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kVariantMx6x = 0x6D783678;
constexpr std::uint32_t kOscillatorHz = 24000000;

// The CPU clock path: PLL1's control register, the clock switch (CCSR,
// pll1_sw_clk_sel in bit 2 takes the CPU to the 24 MHz step clock) and the
// CPU divider (CACRR, ARM_PODF in bits 2..0).
constexpr std::uint32_t kCcsr = 0x0C;
constexpr std::uint32_t kCacrr = 0x10;
constexpr std::uint32_t kPllBypass = 1u << 16;
constexpr std::uint32_t kPllEnable = 1u << 13;
constexpr std::uint32_t kPllPowerDown = 1u << 12;

// The PMIC's outputs as its datasheet gives them: a code of 0 is off.
std::uint32_t PmicBuck(std::uint8_t code) {
  return code == 0 ? 0 : 300 + 25u * code;
}
std::uint32_t PmicTwoRange(std::uint8_t code) {
  if (code == 0) return 0;
  return code >= 64 ? 800 + 50u * (code - 64) : 400 + 25u * code;
}
std::uint32_t PmicLdo(std::uint8_t reg, std::uint32_t base, std::uint32_t step) {
  return (reg & 0x10) == 0 ? 0 : base + step * (reg & 0x0F);
}
// The 'mx6x' regulator device: 12.5 mV steps from 600 mV, switched by bit 0
// of its enable register.
std::uint32_t RegulatorOutput(std::uint8_t code_reg, std::uint8_t enable_reg) {
  if ((PeekI2cRegister(I2cChip::kRegulator, enable_reg) & 1) == 0) return 0;
  const std::uint8_t code = PeekI2cRegister(I2cChip::kRegulator, code_reg);
  return code == 0 ? 0 : 600 + 25u * code / 2;
}

std::uint8_t Pmic(std::uint8_t reg) {
  return PeekI2cRegister(I2cChip::kPmic, reg);
}

bool Mx6x() {
  return Config().variant == kVariantMx6x;
}

// An on-chip regulator's output from its target field and its supply:
// bypass passes the supply through, 0 is off, and a target above the supply
// is not reached.
std::uint32_t OnChip(unsigned shift, std::uint32_t supply) {
  const std::uint32_t field = Peek32(kAnalogPhysical + kCoreRegulatorOffset) >> shift & 0x1F;
  if (field == 31) return supply;
  if (field == 0) return 0;
  const std::uint32_t target = 700 + 25 * field;
  return target < supply ? target : supply;
}

struct LogArea {
  std::atomic<std::uint64_t> next;
  std::atomic<std::uint64_t> cleared;
  PowerEvent entries[4096];
};
constexpr std::uint64_t kCapacity = sizeof(LogArea::entries) / sizeof(PowerEvent);

LogArea& Log() {
  static AreaSlot slot;
  return *static_cast<LogArea*>(SharedArea(slot, "power_log", sizeof(LogArea)));
}

void Push(PowerEvent e) {
  LogArea& log = Log();
  const std::uint64_t n = log.next.fetch_add(1) + 1;
  PowerEvent& slot = log.entries[(n - 1) % kCapacity];
  e.sequence = 0;
  std::memcpy(static_cast<void*>(&slot), &e, sizeof e);
  __atomic_store_n(&slot.sequence, n, __ATOMIC_RELEASE);
}

PowerEvent Now(PowerEventKind kind) {
  PowerEvent e;
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.micros = NowMicroseconds();
  e.pid = static_cast<std::uint32_t>(::getpid());
  e.kind = kind;
  e.cpu_hz = CpuClockHz();
  e.arm_mv = DeliveredMillivolts(12);
  e.violation = e.arm_mv < NeededArmMillivolts(e.cpu_hz) ? 1 : 0;
  return e;
}

constexpr const char16_t* kListened[] = {u"BackLightLevelChangeEvent", u"TurnBackLightOn",
                                         u"EventBacklightEnable"};

}  // namespace

std::uint32_t DeliveredMillivolts(unsigned rail) {
  const bool x = Mx6x();
  switch (rail) {
    case 0:
      return 3300;
    case 1:
      return x ? RegulatorOutput(0x36, 0x2C) : PmicBuck(Pmic(0x20));
    case 2:  // on 'mx6x' the SoC shares the core rail's regulator
      return x ? RegulatorOutput(0x36, 0x2C) : PmicBuck(Pmic(0x2E));
    case 3:
      return x ? 3300 : PmicTwoRange(Pmic(0x35));
    case 4:
      return x ? RegulatorOutput(0x37, 0x2E) : PmicTwoRange(Pmic(0x3C));
    case 5:
      return x ? 0 : PmicTwoRange(Pmic(0x4A));
    case 6:
      return 5000;
    case 7:
    case 8:
      return x ? 0 : PmicLdo(Pmic(static_cast<std::uint8_t>(0x6C + rail - 7)), 800, 50);
    case 9:
    case 10:
    case 11:
      return x ? 0 : PmicLdo(Pmic(static_cast<std::uint8_t>(0x6E + rail - 9)), 1800, 100);
    case 12:
      return OnChip(kArmTargetShift, DeliveredMillivolts(1));
    case 13:
      return OnChip(kSocTargetShift, DeliveredMillivolts(2));
    default:
      return 0;
  }
}

std::uint32_t CpuClockHz() {
  if ((Peek32(kCcmPhysical + kCcsr) & 0x4) != 0) return kOscillatorHz;
  const std::uint32_t pll = Peek32(kAnalogPhysical + kPllArm);
  std::uint64_t pll_hz = 0;
  if ((pll & kPllBypass) != 0) {
    pll_hz = kOscillatorHz;
  } else if ((pll & kPllEnable) != 0 && (pll & kPllPowerDown) == 0) {
    pll_hz = std::uint64_t{kOscillatorHz} * (pll & 0x7F) / 2;
  }
  const std::uint32_t podf = Peek32(kCcmPhysical + kCacrr) & 0x7;
  return static_cast<std::uint32_t>(pll_hz / (podf + 1));
}

// The ARM targets of the operating points: up to 396 MHz at 1.05 V, up to
// 792 MHz at 1.15 V, above at 1.225 V.
std::uint32_t NeededArmMillivolts(std::uint32_t cpu_hz) {
  if (cpu_hz == 0) return 0;
  if (cpu_hz <= 396000000) return 1050;
  if (cpu_hz <= 792000000) return 1150;
  return 1225;
}

void NoteSupplyChange(PowerEventKind kind, std::uint32_t reg, std::uint32_t value) {
  PowerEvent e = Now(kind);
  e.reg = reg;
  e.value = value;
  Push(e);
}

// A process on no board (a platform call made before any board use) has no
// log to write to, and is not made to attach to one for it.
void NoteSystemRequest(PowerEventKind kind, std::int32_t value, const char* name,
                       std::uint32_t data) {
  if ((detail::g_board_generation.load(std::memory_order_acquire) & 1) == 0) return;
  PowerEvent e = Now(kind);
  e.value = static_cast<std::uint32_t>(value);
  e.data = data;
  if (name != nullptr) std::strncpy(e.name, name, sizeof e.name - 1);
  Push(e);
}

bool ListenedEvent(const char16_t* name) {
  if (name == nullptr) return false;
  for (const char16_t* l : kListened) {
    std::size_t i = 0;
    while (l[i] != 0 && l[i] == name[i]) ++i;
    if (l[i] == 0 && name[i] == 0) return true;
  }
  return false;
}

std::vector<PowerEvent> PowerEvents(std::uint64_t mark) {
  const LogArea& log = Log();
  std::vector<PowerEvent> out;
  const std::uint64_t end = log.next.load();
  std::uint64_t begin = std::max<std::uint64_t>(log.cleared.load(), mark);
  if (end - begin > kCapacity) begin = end - kCapacity;
  for (std::uint64_t n = begin + 1; n <= end; ++n) {
    const PowerEvent& slot = log.entries[(n - 1) % kCapacity];
    if (__atomic_load_n(&slot.sequence, __ATOMIC_ACQUIRE) != n) continue;
    out.push_back(slot);
  }
  return out;
}

std::vector<PowerEvent> GuardViolations(std::uint64_t mark) {
  std::vector<PowerEvent> out;
  for (const PowerEvent& e : PowerEvents(mark)) {
    if (e.violation != 0) out.push_back(e);
  }
  return out;
}

std::uint64_t PowerLogMark() {
  return Log().next.load();
}

void ClearPowerEvents() {
  LogArea& log = Log();
  log.cleared = log.next.load();
}

std::string Describe(const PowerEvent& e) {
  static constexpr const char* kKinds[] = {"?",         "pmic",      "regulator",    "analog",
                                           "ccm",       "power-off", "clean-reboot", "priority?",
                                           "priority=", "event-set", "event-pulse"};
  const unsigned k = static_cast<unsigned>(e.kind);
  char text[200];
  std::snprintf(text, sizeof text,
                "%8llu %10.3f ms pid %u %-12s reg 0x%03X value 0x%08X data %u %s  cpu %u Hz arm %u "
                "mV%s",
                static_cast<unsigned long long>(e.sequence), e.micros / 1000.0, e.pid,
                k < sizeof kKinds / sizeof kKinds[0] ? kKinds[k] : "?", e.reg, e.value, e.data,
                e.name, e.cpu_hz, e.arm_mv, e.violation != 0 ? "  CPU TOO FAST" : "");
  return text;
}

}  // namespace sim::board
