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

// Rail limits by rail number, as the rails report them.
constexpr std::uint32_t kRailLimits[kRails] = {3300, 1400, 1400, 3300, 1575, 3300, 5150,
                                               1550, 1300, 2000, 2000, 3300, 1300, 1300};

// The SoC targets of the operating points: more for a VPU above 264 MHz.
std::uint32_t NeededSocMillivolts(std::uint32_t cpu_hz, std::uint32_t vpu_hz) {
  if (cpu_hz == 0) return 0;
  if (vpu_hz > 264000000) return 1225;
  return cpu_hz <= 792000000 ? 1150 : 1175;
}

// The VPU clock's path: PLL2 (528 MHz) and PLL3 (480 MHz) with their PFD
// outputs, the peripheral and AXI clocks, the VPU's select, divider and gate.
constexpr std::uint32_t kCbcdr = 0x14;
constexpr std::uint32_t kCbcmr = 0x18;
constexpr std::uint32_t kCscdr1 = 0x24;
constexpr std::uint32_t kCcgr6 = 0x80;
constexpr std::uint32_t kPllLowPower = 1u << 12;

std::uint32_t Field(std::uint32_t value, unsigned shift, std::uint32_t mask) {
  return value >> shift & mask;
}

// PLL2 and PLL3: bit 12 powers PLL2 down but PLL3 up; DIV_SELECT 1 is 22
// times the oscillator, else 20.
std::uint64_t PllHz(std::uint32_t offset, bool powered_by_bit) {
  const std::uint32_t v = Peek32(kAnalogPhysical + offset);
  if ((v & kPllBypass) != 0) return kOscillatorHz;
  const bool powered = ((v & kPllLowPower) != 0) == powered_by_bit;
  if ((v & kPllEnable) == 0 || !powered) return 0;
  return std::uint64_t{kOscillatorHz} * ((v & 3) == 1 ? 22 : 20);
}

std::uint64_t PfdHz(std::uint32_t offset, unsigned lane, std::uint64_t pll_hz) {
  const std::uint32_t bits = Peek32(kAnalogPhysical + offset) >> (8 * lane);
  const std::uint32_t frac = bits & 0x3F;
  if ((bits & 0x80) != 0 || frac == 0) return 0;
  return pll_hz * 18 / frac;
}

std::uint64_t Pll1Hz() {
  const std::uint32_t pll = Peek32(kAnalogPhysical + kPllArm);
  if ((pll & kPllBypass) != 0) return kOscillatorHz;
  if ((pll & kPllEnable) == 0 || (pll & kPllPowerDown) != 0) return 0;
  return std::uint64_t{kOscillatorHz} * (pll & 0x7F) / 2;
}

}  // namespace

std::uint32_t VpuClockHz() {
  const std::uint32_t cbcdr = Peek32(kCcmPhysical + kCbcdr);
  const std::uint32_t cbcmr = Peek32(kCcmPhysical + kCbcmr);
  const std::uint64_t pll2 = PllHz(kPllSys, false);
  const std::uint64_t pll3 = PllHz(kPllUsb1, true);
  const std::uint64_t pfd528[3] = {PfdHz(kPfd528, 0, pll2), 0, PfdHz(kPfd528, 2, pll2)};
  std::uint64_t periph = 0;
  if (Field(cbcdr, 25, 1) == 0) {
    const std::uint64_t pre[4] = {pll2, pfd528[2], pfd528[0], pfd528[2] / 2};
    periph = pre[Field(cbcmr, 18, 3)];
  } else {
    const std::uint64_t clk2[4] = {pll3, Pll1Hz(), pll2, 0};
    periph = clk2[Field(cbcmr, 12, 3)] / (Field(cbcdr, 27, 7) + 1);
  }
  const std::uint64_t alt = Field(cbcdr, 7, 1) != 0 ? PfdHz(kPfd480, 1, pll3) : pfd528[2];
  const std::uint64_t axi = (Field(cbcdr, 6, 1) != 0 ? alt : periph) / (Field(cbcdr, 16, 7) + 1);
  const std::uint64_t source[4] = {axi, pfd528[2], pfd528[0], 0};
  const std::uint64_t vpu =
      source[Field(cbcmr, 14, 3)] / (Field(Peek32(kCcmPhysical + kCscdr1), 25, 7) + 1);
  return Field(Peek32(kCcmPhysical + kCcgr6), 14, 3) != 0 ? static_cast<std::uint32_t>(vpu) : 0;
}

namespace {

// Rails whose changes the settling check follows, and what depends on what:
// an on-chip regulator and the rail that feeds it each on the other, the CPU
// clock on both on-chip regulators.
constexpr unsigned kFollowed[] = {1, 2, 12, 13};
constexpr unsigned kFollowedCount = sizeof kFollowed / sizeof kFollowed[0];
constexpr unsigned kPartnerOf[kFollowedCount] = {2, 3, 0, 1};  // index into kFollowed

struct GuardShared {
  std::uint32_t started;
  std::uint32_t cpu_hz;
  std::uint32_t mv[kFollowedCount];
  std::uint64_t changed_at[kFollowedCount];
};

GuardShared& Guard() {
  static AreaSlot slot;
  return *static_cast<GuardShared*>(SharedArea(slot, "power_guard", sizeof(GuardShared)));
}

bool Recent(std::uint64_t now, std::uint64_t then) {
  return then != 0 && now >= then && now - then < kSettleMicroseconds;
}

// Notes what changed with this event and whether it came too soon after a
// change it depends on (called under the model lock).
bool Unsettled(const PowerEvent& e) {
  GuardShared& g = Guard();
  std::uint32_t mv[kFollowedCount];
  for (unsigned i = 0; i < kFollowedCount; ++i) mv[i] = DeliveredMillivolts(kFollowed[i]);
  if (g.started == 0) {
    g.started = 1;
    g.cpu_hz = e.cpu_hz;
    for (unsigned i = 0; i < kFollowedCount; ++i) g.mv[i] = mv[i];
    return false;
  }
  bool early = false;
  bool changed[kFollowedCount] = {};
  for (unsigned i = 0; i < kFollowedCount; ++i) changed[i] = mv[i] != g.mv[i];
  for (unsigned i = 0; i < kFollowedCount; ++i) {
    if (changed[i] && !changed[kPartnerOf[i]] && Recent(e.micros, g.changed_at[kPartnerOf[i]])) {
      early = true;
    }
  }
  if (e.cpu_hz > g.cpu_hz &&
      (Recent(e.micros, g.changed_at[2]) || Recent(e.micros, g.changed_at[3]))) {
    early = true;
  }
  for (unsigned i = 0; i < kFollowedCount; ++i) {
    if (!changed[i]) continue;
    g.mv[i] = mv[i];
    g.changed_at[i] = e.micros;
  }
  g.cpu_hz = e.cpu_hz;
  return early;
}

std::uint8_t StateFindings(const PowerEvent& e) {
  std::uint8_t f = 0;
  for (unsigned rail = 1; rail < kRails; ++rail) {
    if (DeliveredMillivolts(rail) > kRailLimits[rail]) f |= kOverVoltage;
  }
  if (DeliveredMillivolts(13) < NeededSocMillivolts(e.cpu_hz, VpuClockHz())) f |= kSocBelowTable;
  return f;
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
  e.findings = StateFindings(e);
  return e;
}

constexpr const char16_t* kListened[] = {u"BackLightLevelChangeEvent", u"TurnBackLightOn",
                                         u"EventBacklightEnable"};

// Rails held from outside: bit 31 marks a rail held, the rest its voltage.
struct ForcedArea {
  std::atomic<std::uint32_t> rails[kRails];
};
constexpr std::uint32_t kForced = 0x80000000u;

std::atomic<std::uint32_t>* Forced(unsigned rail) {
  static AreaSlot slot;
  return &static_cast<ForcedArea*>(SharedArea(slot, "supply_forced", sizeof(ForcedArea)))
              ->rails[rail];
}

}  // namespace

void ForceSupply(unsigned rail, std::uint32_t millivolts) {
  if (rail >= kRails || millivolts > kMaxForcedMillivolts) return;
  Forced(rail)->store(kForced | millivolts);
}

void ReleaseSupply(unsigned rail) {
  if (rail < kRails) Forced(rail)->store(0);
}

std::uint32_t DeliveredMillivolts(unsigned rail) {
  if (rail < kRails) {
    const std::uint32_t forced = Forced(rail)->load(std::memory_order_relaxed);
    if ((forced & kForced) != 0) return forced & ~kForced;
  }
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

std::uint32_t RailLimitMillivolts(unsigned rail) {
  return rail < kRails ? kRailLimits[rail] : 0;
}

std::uint32_t CpuClockHz() {
  if ((Peek32(kCcmPhysical + kCcsr) & 0x4) != 0) return kOscillatorHz;
  const std::uint32_t podf = Peek32(kCcmPhysical + kCacrr) & 0x7;
  return static_cast<std::uint32_t>(Pll1Hz() / (podf + 1));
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
  if (Unsettled(e)) e.findings |= kUnsettled;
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

std::vector<PowerEvent> GuardFindings(std::uint8_t mask, std::uint64_t mark) {
  std::vector<PowerEvent> out;
  for (const PowerEvent& e : PowerEvents(mark)) {
    if ((e.findings & mask) != 0) out.push_back(e);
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

const char* PowerEventKindName(PowerEventKind kind) {
  static constexpr const char* kKinds[] = {"?",         "pmic",      "regulator",    "analog",
                                           "ccm",       "power-off", "clean-reboot", "priority?",
                                           "priority=", "event-set", "event-pulse"};
  const unsigned k = static_cast<unsigned>(kind);
  return k < sizeof kKinds / sizeof kKinds[0] ? kKinds[k] : "?";
}

std::string Describe(const PowerEvent& e) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%8llu %10.3f ms pid %u %-12s reg 0x%03X value 0x%08X data %u %s  cpu %u Hz arm %u "
                "mV%s%s%s%s",
                static_cast<unsigned long long>(e.sequence), e.micros / 1000.0, e.pid,
                PowerEventKindName(e.kind), e.reg, e.value, e.data, e.name, e.cpu_hz, e.arm_mv,
                e.violation != 0 ? "  CPU TOO FAST" : "",
                (e.findings & kOverVoltage) != 0 ? "  OVER-VOLTAGE" : "",
                (e.findings & kSocBelowTable) != 0 ? "  SOC BELOW TABLE" : "",
                (e.findings & kUnsettled) != 0 ? "  UNSETTLED" : "");
  return text;
}

}  // namespace sim::board
