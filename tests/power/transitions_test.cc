// Every change among the operating points, and out of the bypass a booted
// module starts in, as the hardware sees it: the electrical guard never
// finds the CPU faster than its core voltage allows, and the rails end at
// the table's targets with the PMIC 125 mV above the on-chip regulators.
#include <algorithm>

#include "power_fixture.h"

namespace kestra_test {
namespace {

struct Transition {
  DWORD from;  // 0: the booted module (PLL1 792 MHz, regulators in bypass)
  DWORD to;
  DWORD cpu;  // the CPU rate reached
  unsigned arm;
  unsigned soc;
};

// The VPU of a booted module runs at 264 MHz: the lower SoC targets hold.
constexpr Transition kTransitions[] = {
    {0, 996 * kMhz, 996 * kMhz, 1225, 1175},
    {0, 500 * kMhz, 792 * kMhz, 1150, 1150},
    {0, 396 * kMhz, 396 * kMhz, 1050, 1150},
    {0, 24 * kMhz, 24 * kMhz, 1050, 1150},
    {396 * kMhz, 996 * kMhz, 996 * kMhz, 1225, 1175},
    {396 * kMhz, 792 * kMhz, 792 * kMhz, 1150, 1150},
    {792 * kMhz, 996 * kMhz, 996 * kMhz, 1225, 1175},
    {792 * kMhz, 396 * kMhz, 396 * kMhz, 1050, 1150},
    {996 * kMhz, 792 * kMhz, 792 * kMhz, 1150, 1150},
    {996 * kMhz, 396 * kMhz, 396 * kMhz, 1050, 1150},
    {996 * kMhz, 24 * kMhz, 24 * kMhz, 1050, 1150},
    {24 * kMhz, 396 * kMhz, 396 * kMhz, 1050, 1150},
    {24 * kMhz, 996 * kMhz, 996 * kMhz, 1225, 1175},
    {24 * kMhz, 792 * kMhz, 792 * kMhz, 1150, 1150},
    {792 * kMhz, 300 * kMhz, 396 * kMhz, 1050, 1150},
    {24 * kMhz, 300 * kMhz, 396 * kMhz, 1050, 1150},
    {396 * kMhz, 500 * kMhz, 792 * kMhz, 1150, 1150},
};

class TransitionTest : public PowerTest, public ::testing::WithParamInterface<Transition> {};

TEST_P(TransitionTest, VoltageLeadsTheClockUpAndTrailsItDown) {
  const Transition& t = GetParam();
  const DWORD before = t.from == 0 ? 792 * kMhz : t.from;
  if (t.from != 0) {
    SetOperatingPoint(t.from);
    // A request at a band's top lands exactly on it.
    ASSERT_EQ(Cpu(), t.from);
  }
  EXPECT_EQ(SetOperatingPoint(t.to), before);
  EXPECT_EQ(Cpu(), t.cpu);
  EXPECT_EQ(static_cast<DWORD>(Get_Frequency(0)), t.cpu);
  EXPECT_EQ(Mv(kArmCap), t.arm);
  EXPECT_EQ(Mv(kSocCap), t.soc);
  EXPECT_EQ(Mv(kCore), t.arm + 125);
  EXPECT_EQ(Mv(kSoc), t.soc + 125);
  const DWORD reg = CoreRegulator();
  EXPECT_EQ(Field(reg, 9), Field(reg, 18)) << "the PU regulator follows the SoC regulator";
  for (const PowerEvent& e : board::GuardViolations()) ADD_FAILURE() << board::Describe(e);
}

INSTANTIATE_TEST_SUITE_P(OperatingPoints, TransitionTest, ::testing::ValuesIn(kTransitions));

class Mx6xTransitionTest : public TransitionTest {
 protected:
  sim::board::BoardConfig Config() const override {
    sim::board::BoardConfig c;
    c.variant = kVariantMx6x;
    return c;
  }
};

// The 'mx6x' module feeds both on-chip regulators from its one core rail,
// which goes to the ARM target + 125 mV; its SoC rail is that same rail.
TEST_P(Mx6xTransitionTest, OneCoreRailFeedsBothRegulators) {
  const Transition& t = GetParam();
  if (t.from != 0) SetOperatingPoint(t.from);
  SetOperatingPoint(t.to);
  EXPECT_EQ(Cpu(), t.cpu);
  EXPECT_EQ(Mv(kArmCap), t.arm);
  EXPECT_EQ(Mv(kCore), t.arm + 125);
  EXPECT_EQ(Mv(kSoc), Mv(kCore));
  // 12.5 mV steps from 600 mV: 1350 mV is code 60.
  EXPECT_EQ(board::PeekI2cRegister(board::I2cChip::kRegulator, 0x36), (t.arm + 125 - 600) * 2 / 25);
  EXPECT_EQ(Of(PowerEventKind::kPmicWrite).size(), 0u);
  for (const PowerEvent& e : Of(PowerEventKind::kRegulatorWrite)) {
    EXPECT_EQ(e.reg, 0x36u) << "only the core rail's voltage register is written";
  }
  for (const PowerEvent& e : board::GuardViolations()) ADD_FAILURE() << board::Describe(e);
}

INSTANTIATE_TEST_SUITE_P(OperatingPoints, Mx6xTransitionTest, ::testing::ValuesIn(kTransitions));

// The order of every write of the first change out of bypass, 792 to 996
// MHz: the PMIC rails up past what the regulators take over at, the wait,
// the regulators out of bypass at the voltage their supply delivered, the
// normal sequence, and only then PLL1 and the divider.
TEST_F(PowerTest, FirstChangeLeavesBypassBeforeTheClockGoesUp) {
  ASSERT_EQ(Mv(kCore), 1175u);
  ASSERT_EQ(Field(CoreRegulator(), 0), 31u);
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  std::vector<PowerEvent> writes;
  for (const PowerEvent& e : Events()) {
    if (e.kind != PowerEventKind::kGetPriority && e.kind != PowerEventKind::kSetPriority) {
      writes.push_back(e);
    }
  }
  struct Step {
    PowerEventKind kind;
    std::uint32_t reg;
    std::uint32_t value;  // PMIC: the code; core regulator: its fields (ARM, PU, SoC)
  };
  constexpr std::uint32_t kBypassAll = 0x007C3E1F;
  auto fields = [](DWORD arm, DWORD soc) { return arm | soc << 9 | soc << 18; };
  const Step kSteps[] = {
      {PowerEventKind::kPmicWrite, 0x2E, 52},  // VDD_SOC 1600 mV
      {PowerEventKind::kPmicWrite, 0x20, 52},  // VDD_Core 1600 mV
      {PowerEventKind::kAnalogWrite, 0x140, (kBypassAll & ~0x7C3E00u) | 19 << 9 | 19 << 18},
      {PowerEventKind::kAnalogWrite, 0x140, fields(19, 19)},  // both take over at 1175 mV
      {PowerEventKind::kAnalogWrite, 0x140, fields(21, 19)},  // ARM 1225 mV
      {PowerEventKind::kPmicWrite, 0x20, 42},                 // VDD_Core down to 1350 mV
      {PowerEventKind::kPmicWrite, 0x2E, 40},                 // VDD_SOC down to 1300 mV
  };
  ASSERT_GE(writes.size(), std::size(kSteps) + 1);
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    EXPECT_EQ(writes[i].kind, kSteps[i].kind) << i << ": " << board::Describe(writes[i]);
    EXPECT_EQ(writes[i].reg, kSteps[i].reg) << i;
    EXPECT_EQ(writes[i].value, kSteps[i].value) << i << ": " << board::Describe(writes[i]);
  }
  // Bypass is left only after a settling wait; the PMIC comes down after one.
  EXPECT_GE(writes[2].micros - writes[1].micros, 25000u);
  EXPECT_GE(writes[5].micros - writes[4].micros, 25000u);
  for (std::size_t i = std::size(kSteps); i < writes.size(); ++i) {
    EXPECT_TRUE(writes[i].kind == PowerEventKind::kAnalogWrite ||
                writes[i].kind == PowerEventKind::kCcmWrite)
        << board::Describe(writes[i]);
  }
  EXPECT_EQ(Cpu(), 996 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
}

// Every rail write of a change up and of a change down, in order, with the
// settling waits before them: the PMIC rails raised SoC first, the SoC
// regulator raised before the ARM's and lowered after it, the PMIC rails
// lowered ARM first. Up, the clock follows a wait after the last rail;
// down, the first rail follows a wait after the clock.
struct RailStep {
  PowerEventKind kind;
  std::uint32_t reg;
  std::uint32_t value;  // PMIC: the code; core regulator: its fields (ARM, PU, SoC)
  bool settled;         // at least 25 ms after the write before it
};

constexpr std::uint32_t Fields(std::uint32_t arm, std::uint32_t soc) {
  return arm | soc << 9 | soc << 18;
}

struct Change {
  DWORD from;
  DWORD to;
  std::vector<RailStep> steps;
};

const Change kChanges[] = {
    {396 * kMhz,
     996 * kMhz,
     {{PowerEventKind::kPmicWrite, 0x2E, 40, false},                   // VDD_SOC 1300 mV
      {PowerEventKind::kPmicWrite, 0x20, 42, false},                   // VDD_Core 1350 mV
      {PowerEventKind::kAnalogWrite, 0x140, Fields(14, 19), true},     // SoC 1175 mV
      {PowerEventKind::kAnalogWrite, 0x140, Fields(21, 19), false}}},  // ARM 1225 mV
    {996 * kMhz,
     396 * kMhz,
     {{PowerEventKind::kAnalogWrite, 0x140, Fields(14, 19), true},   // ARM 1050 mV
      {PowerEventKind::kAnalogWrite, 0x140, Fields(14, 18), false},  // SoC 1150 mV
      {PowerEventKind::kPmicWrite, 0x20, 35, true},                  // VDD_Core 1175 mV
      {PowerEventKind::kPmicWrite, 0x2E, 39, false}}},               // VDD_SOC 1275 mV
};

// On the board's own time: a faster clock would stretch every moment of the
// call's own work into simulated milliseconds, beside which a short wait
// would not show.
class ChangeStepsTest : public PowerTest, public ::testing::WithParamInterface<Change> {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    board::SetTimeScale(1);
  }
};

TEST_P(ChangeStepsTest, RailsMoveInTheirOrderWithTheirWaits) {
  const Change& c = GetParam();
  SetOperatingPoint(c.from);
  board::ClearPowerEvents();
  EXPECT_EQ(SetOperatingPoint(c.to), c.from);
  std::vector<PowerEvent> rails;
  std::vector<std::uint64_t> since;  // the time since the write before each rail write
  std::uint64_t clock_first = 0, clock_last = 0, last_write = 0;
  for (const PowerEvent& e : Events()) {
    const bool rail = e.kind == PowerEventKind::kPmicWrite ||
                      (e.kind == PowerEventKind::kAnalogWrite && e.reg == 0x140);
    const bool clock = e.kind == PowerEventKind::kCcmWrite ||
                       (e.kind == PowerEventKind::kAnalogWrite && e.reg != 0x140);
    if (rail) {
      rails.push_back(e);
      since.push_back(e.micros - last_write);
    }
    if (clock) {
      if (clock_first == 0) clock_first = e.micros;
      clock_last = e.micros;
    }
    if (rail || clock) last_write = e.micros;
  }
  ASSERT_EQ(rails.size(), c.steps.size());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const RailStep& step = c.steps[i];
    EXPECT_EQ(rails[i].kind, step.kind) << i << ": " << board::Describe(rails[i]);
    EXPECT_EQ(rails[i].reg, step.reg) << i;
    EXPECT_EQ(rails[i].value, step.value) << i << ": " << board::Describe(rails[i]);
    if (step.settled) {
      EXPECT_GE(since[i], 25000u) << i << ": " << board::Describe(rails[i]);
    }
  }
  ASSERT_NE(clock_first, 0u);
  if (c.to > c.from) {
    EXPECT_GE(clock_first - rails.back().micros, 25000u) << "the clock waits for the last rail";
  } else {
    EXPECT_LT(clock_last, rails.front().micros) << "the clock comes down first";
  }
}

INSTANTIATE_TEST_SUITE_P(OperatingPoints, ChangeStepsTest, ::testing::ValuesIn(kChanges));

// Clock down first, voltages after: 792 to 396 MHz changes the divider
// before any rail is written, and PLL1 stays.
TEST_F(PowerTest, ClockComesDownBeforeTheVoltage) {
  SetOperatingPoint(792 * kMhz);
  board::ClearPowerEvents();
  EXPECT_EQ(SetOperatingPoint(396 * kMhz), 792 * kMhz);
  const auto events = Events();
  const auto first_rail = std::find_if(events.begin(), events.end(), [](const PowerEvent& e) {
    return e.kind == PowerEventKind::kPmicWrite || e.kind == PowerEventKind::kAnalogWrite;
  });
  ASSERT_NE(first_rail, events.end());
  EXPECT_EQ(first_rail->cpu_hz, 396 * kMhz);
  for (const PowerEvent& e : events) {
    if (e.kind == PowerEventKind::kAnalogWrite) {
      EXPECT_EQ(e.reg, 0x140u) << "PLL1 stays";
    }
  }
  EXPECT_EQ(PmicRegister(0x20), (1175 - 300) / 25);
  EXPECT_EQ(PmicRegister(0x2E), (1275 - 300) / 25);
}

// From the oscillator after a power-off, PLL1 goes to 792 MHz: the divider
// is set first, so the CPU never passes 396 MHz on the lowest band's 1.05 V.
TEST_F(PowerTest, DividerIsSetBeforePll1SpeedsUp) {
  SetOperatingPoint(24 * kMhz);
  board::ClearPowerEvents();
  SetOperatingPoint(396 * kMhz);
  DWORD fastest = 0;
  for (const PowerEvent& e : Events()) fastest = std::max(fastest, e.cpu_hz);
  EXPECT_EQ(fastest, 396 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
}

// Also on a booted module: its regulators stay in bypass.
TEST_F(PowerTest, SameRateTouchesNoRailAndDoesNotWait) {
  board::SetTimeScale(1);  // real time: the call itself is far below one wait
  const auto start = board::NowMicroseconds();
  EXPECT_EQ(SetOperatingPoint(792 * kMhz), 792 * kMhz);
  EXPECT_LT(board::NowMicroseconds() - start, 25000u);
  for (const PowerEvent& e : Events()) {
    EXPECT_NE(e.kind, PowerEventKind::kPmicWrite) << board::Describe(e);
    EXPECT_NE(e.kind, PowerEventKind::kAnalogWrite) << board::Describe(e);
  }
  EXPECT_EQ(Field(CoreRegulator(), 0), 31u);
}

// A VPU above 264 MHz raises the SoC target to 1225 mV in every band.
TEST_F(PowerTest, FastVpuRaisesTheSocTarget) {
  constexpr DWORD kVpuAxiSelect = 0x80010000 + 43;
  Set_Frequency(kVpuAxiSelect, 2);  // PLL2_PFD0, 352 MHz
  ASSERT_GT(Get_Frequency(0x80010000 + 199), 264000000);
  for (DWORD rate : {396 * kMhz, 792 * kMhz, 996 * kMhz}) {
    SetOperatingPoint(rate);
    EXPECT_EQ(Mv(kSocCap), 1225u) << rate;
    EXPECT_EQ(Mv(kSoc), 1350u) << rate;
  }
  EXPECT_TRUE(board::GuardViolations().empty());
}

TEST_F(PowerTest, PriorityIsRaisedForTheChangeAndRestored) {
  SetOperatingPoint(396 * kMhz);
  const auto sets = Of(PowerEventKind::kSetPriority);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].value, 0u);
  EXPECT_EQ(sets[1].value, 251u);
  const auto events = Events();
  for (const PowerEvent& e : events) {
    if (e.kind == PowerEventKind::kPmicWrite || e.kind == PowerEventKind::kCcmWrite) {
      EXPECT_GT(e.sequence, sets[0].sequence);
      EXPECT_LT(e.sequence, sets[1].sequence);
    }
  }
}

}  // namespace
}  // namespace kestra_test
