// The power-off path, requests SetOperatingPoint refuses, and the supply
// faults: none of them may leave the CPU faster than its voltage allows.
#include "power_fixture.h"

extern "C" DWORD WINAPI SetBacklightIntensity(LONG percent, DWORD store);

namespace kestra_test {
namespace {

constexpr DWORD kVpuClock = 0x80010000 + 199;

TEST_F(PowerTest, PowerOffDarkensGatesAndBypassesThenAsksTheSystem) {
  SetOperatingPoint(996 * kMhz);
  board::SetTimeScale(1);  // the board's own time, for the backlight's wait
  board::ClearPowerEvents();
  EXPECT_EQ(SetOperatingPoint(0), 996 * kMhz);
  const auto events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().kind, PowerEventKind::kPowerOff);
  // The backlight went dark (not stored) before anything else changed, and
  // was given 10 ms to.
  ASSERT_EQ(events.front().kind, PowerEventKind::kEventSet);
  EXPECT_STREQ(events.front().name, "BackLightLevelChangeEvent");
  EXPECT_GE(events[1].micros - events[0].micros, 10000u) << board::Describe(events[1]);
  EXPECT_EQ(Of(PowerEventKind::kSetPriority).size(), 0u) << "the power-off path keeps its priority";
  EXPECT_EQ(Get_Frequency(kVpuClock), 0);
  EXPECT_EQ(Cpu(), 24 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1050u);
  EXPECT_EQ(Mv(kSocCap), 1150u);
  EXPECT_EQ(events.back().cpu_hz, 24 * kMhz);
  EXPECT_EQ(events.back().arm_mv, 1050u);
  EXPECT_TRUE(board::GuardViolations().empty());
  // After resume the CPU runs from the oscillator until the next change.
  EXPECT_EQ(SetOperatingPoint(792 * kMhz), 24 * kMhz);
  EXPECT_EQ(Cpu(), 792 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
}

// Rates 1 to 8 would reach the CPU clock as divider counts: refused with
// nothing touched, the rate found on entry reported as always.
TEST_F(PowerTest, DividerCountsAreRefused) {
  for (DWORD rate : {1u, 2u, 8u}) {
    EXPECT_EQ(SetOperatingPoint(rate), 792 * kMhz) << rate;
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(board::I2cTransactions().empty());
  EXPECT_EQ(Cpu(), 792 * kMhz);
  EXPECT_EQ(SetOperatingPoint(9 * kMhz), 792 * kMhz) << "9 Hz upward are rates";
}

TEST_F(PowerTest, RatesAboveTheTopPointRunAtIt) {
  EXPECT_EQ(SetOperatingPoint(0xFFFFFFFF), 792 * kMhz);
  EXPECT_EQ(Cpu(), 996 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1225u);
  EXPECT_TRUE(board::GuardViolations().empty());
}

// A session another caller ended is started again: the rails still move
// before the clock does.
TEST_F(PowerTest, ClosedI2cSessionIsStartedAgain) {
  SetOperatingPoint(396 * kMhz);
  I2C_Free();
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 396 * kMhz);
  EXPECT_EQ(Mv(kCore), 1350u);
  EXPECT_EQ(Cpu(), 996 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
}

struct SupplyFault {
  const char* name;
  DWORD variant;
};

class SupplyFaultTest : public PowerTest, public ::testing::WithParamInterface<SupplyFault> {
 protected:
  sim::board::BoardConfig Config() const override {
    sim::board::BoardConfig c;
    c.variant = GetParam().variant;
    return c;
  }
};

// With the supply chip silent nothing can be programmed: the clock stays,
// the regulators stay in bypass, the priority comes back.
TEST_P(SupplyFaultTest, NoClockGoesUpOnAnUnprogrammedVoltage) {
  const board::FaultSwitch* fault = board::FindFault(GetParam().name);
  ASSERT_NE(fault, nullptr);
  board::SetFault(fault->fault, true);
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  EXPECT_EQ(Cpu(), 792 * kMhz);
  EXPECT_EQ(Field(CoreRegulator(), 0), 31u);
  EXPECT_EQ(Mv(kArmCap), 1175u);
  const auto sets = Of(PowerEventKind::kSetPriority);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].value, 251u);
  EXPECT_TRUE(board::GuardViolations().empty());
  // Down is safe on the old voltage, which stays.
  EXPECT_EQ(SetOperatingPoint(396 * kMhz), 792 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1175u);
  EXPECT_EQ(Cpu(), 396 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
  board::SetFault(fault->fault, false);
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 396 * kMhz);
  EXPECT_EQ(Cpu(), 996 * kMhz);
  EXPECT_TRUE(board::GuardViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, SupplyFaultTest,
                         ::testing::Values(SupplyFault{"pmic-absent", 0x6D783675},
                                           SupplyFault{"pmic-nak", 0x6D783671},
                                           SupplyFault{"regulator-absent", kVariantMx6x}));

// After regulators left bypass, a PMIC that stops answering reads as 0 mV:
// no rail is lowered or raised on that reading and the clock stays.
TEST_F(PowerTest, PmicLostAfterBypassLeavesTheClockAlone) {
  SetOperatingPoint(396 * kMhz);
  Fault(board::kFaultPmicAbsent, true);
  EXPECT_EQ(SetOperatingPoint(792 * kMhz), 396 * kMhz);
  EXPECT_EQ(Cpu(), 396 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1050u);
  EXPECT_TRUE(board::GuardViolations().empty());
}

// Leaving bypass raises both PMIC rails to 1600 mV; when one of them stays
// below, the regulators cannot take over and stay in bypass, where the core
// sees the PMIC rails themselves: the one that rose comes back down before
// the call returns, and the clock stays.
TEST_F(PowerTest, ARailThatDoesNotRiseOutOfBypassBringsTheOtherBack) {
  Fault(board::kFaultPmicCoreLimited, true);
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  EXPECT_EQ(Cpu(), 792 * kMhz);
  EXPECT_EQ(CoreRegulator(), board::kCoreRegulatorBooted);
  EXPECT_EQ(Mv(kSoc), 1175u);
  EXPECT_EQ(Mv(kCore), 1175u);
  EXPECT_EQ(Mv(kSocCap), 1175u);
  EXPECT_EQ(Mv(kArmCap), 1175u);
  const auto writes = Of(PowerEventKind::kPmicWrite);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().reg, 0x20u);
  EXPECT_EQ(writes.back().value, 35u);
  Fault(board::kFaultPmicCoreLimited, false);
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  EXPECT_EQ(Cpu(), 996 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1225u);
}

class UnmappedAnalogTest : public PowerTest {
 protected:
  void BeforeAttach() override { sim::board::RefuseMapping("ANALOG", true); }
};

// Without the analog block there are neither PLLs nor core regulators.
TEST_F(UnmappedAnalogTest, NothingIsTouched) {
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 0u);
  EXPECT_EQ(SetOperatingPoint(0), 0u);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Cpu(), 792 * kMhz);
}

}  // namespace
}  // namespace kestra_test

namespace kestra_test {
namespace {

// The set lives from attach to detach: after detach there is nothing to
// program, and a new attach builds it again.
TEST_F(PowerTest, RegulatorSetLivesFromAttachToDetach) {
  DetachLibrary();
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 0u);
  EXPECT_TRUE(Events().empty());
  AttachLibrary();
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  EXPECT_EQ(Mv(kArmCap), 1225u);
}

}  // namespace
}  // namespace kestra_test
