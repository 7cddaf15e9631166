// The electrical guard's further findings: rails above their limits, the SoC
// rail below the operating point's target, and changes made before a rail
// they depend on has settled. The library's own sequences are checked
// against them as the hardware would see them.
#include "platform/registers.h"
#include "power_fixture.h"

extern "C" PVOID WINAPI OEM_MmMapIoSpace(DWORD physical_low, DWORD physical_high, DWORD size,
                                         BYTE cached);
extern "C" void WINAPI OEM_MmUnmapIoSpace(PVOID base, DWORD size);

namespace kestra_test {
namespace {

constexpr DWORD kCpuClock = 0;
constexpr DWORD kPll1 = 0x80010000 + 1;
constexpr DWORD kVpuAxiSelect = 0x80010000 + 43;
constexpr DWORD kVpuClock = 0x80010000 + 199;

// Leaving bypass drives VDD_SOC and VDD_Core to 1600 mV, above their limits
// of 1400 mV, and the core sees them until the regulators take over after
// the settling wait: the guard reports it, from the first 1600 mV write to
// the write that brings the last rail back within its limit.
TEST_F(PowerTest, LeavingBypassIsSeenAsOverVoltage) {
  EXPECT_EQ(SetOperatingPoint(996 * kMhz), 792 * kMhz);
  const auto over = board::GuardFindings(board::kOverVoltage);
  ASSERT_FALSE(over.empty());
  EXPECT_EQ(over.front().kind, PowerEventKind::kPmicWrite);
  EXPECT_EQ(over.front().reg, 0x2Eu);
  EXPECT_EQ(over.front().value, 52u);
  EXPECT_GE(over.back().micros - over.front().micros, 25000u);
  EXPECT_EQ(Events().back().findings & board::kOverVoltage, 0) << board::Describe(Events().back());
  for (unsigned rail = 1; rail < board::kRails; ++rail) {
    EXPECT_LE(Mv(rail), board::RailLimitMillivolts(rail)) << rail;
  }
  EXPECT_TRUE(board::GuardViolations().empty());
  // Out of bypass, the changes among the points stay within every limit.
  board::ClearPowerEvents();
  for (DWORD rate : {396 * kMhz, 792 * kMhz, 996 * kMhz, 24 * kMhz, 792 * kMhz}) {
    SetOperatingPoint(rate);
  }
  EXPECT_TRUE(board::GuardFindings(0xFF).empty());
}

// The operating points' own sequences, at the board's real clock: each step
// follows its settling wait, the SoC rail meets the table.
TEST_F(PowerTest, TheOperatingPointSequencesSettleAndMeetTheTable) {
  board::SetTimeScale(1);
  for (DWORD rate : {996 * kMhz, 396 * kMhz, 792 * kMhz, 24 * kMhz, 996 * kMhz}) {
    SetOperatingPoint(rate);
  }
  for (const PowerEvent& e : board::GuardFindings(board::kUnsettled | board::kSocBelowTable)) {
    ADD_FAILURE() << board::Describe(e);
  }
}

// A CPU clock raised past 792 MHz on the SoC voltage of a slower point.
TEST_F(PowerTest, ASocRailBelowTheTableIsReported) {
  SetOperatingPoint(396 * kMhz);
  EXPECT_EQ(Mv(kSocCap), 1150u);
  board::ClearPowerEvents();
  Set_Frequency(kPll1, 996 * kMhz);
  EXPECT_TRUE(board::GuardFindings(board::kSocBelowTable).empty()) << "498 MHz needs 1150 mV";
  Set_Frequency(kCpuClock, 1);
  const auto low = board::GuardFindings(board::kSocBelowTable);
  ASSERT_FALSE(low.empty());
  EXPECT_EQ(low.front().cpu_hz, 996 * kMhz);
  SetOperatingPoint(396 * kMhz);
}

// The guard's VPU clock is the one the library's clock tree reads, through
// its select, divider and gate; a VPU made faster than 264 MHz on the SoC
// voltage of a slower one is below the table at the next change the guard
// sees.
TEST_F(PowerTest, TheGuardFollowsTheVpuClock) {
  EXPECT_EQ(board::VpuClockHz(), static_cast<std::uint32_t>(Get_Frequency(kVpuClock)));
  EXPECT_EQ(board::VpuClockHz(), 264 * kMhz);
  SetOperatingPoint(396 * kMhz);
  board::ClearPowerEvents();
  struct Case {
    DWORD select;
    std::uint32_t hz;
    bool below;
  };
  for (const Case c :
       {Case{2, 352 * kMhz, true}, Case{1, 396 * kMhz, true}, Case{0, 264 * kMhz, false}}) {
    SCOPED_TRACE(c.select);
    board::ClearPowerEvents();
    Set_Frequency(kVpuAxiSelect, c.select);
    EXPECT_EQ(board::VpuClockHz(), c.hz);
    EXPECT_EQ(board::VpuClockHz(), static_cast<std::uint32_t>(Get_Frequency(kVpuClock)));
    Set_Frequency(kCpuClock, 2);  // the same rate again: a change the guard sees
    EXPECT_EQ(board::GuardFindings(board::kSocBelowTable).empty(), !c.below);
  }
  Set_Frequency(kVpuClock, 0);  // the gate closed
  EXPECT_EQ(board::VpuClockHz(), 0u);
  EXPECT_EQ(Get_Frequency(kVpuClock), 0);
}

// The CPU clock raised right after its regulator changed, and after the
// rail has had its time.
TEST_F(PowerTest, AClockRaisedBeforeItsRailSettledIsReported) {
  struct Case {
    DWORD wait_ms;
    bool unsettled;
  };
  auto* analog = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x020C8000, 0, 0x1000, 0));
  ASSERT_NE(analog, nullptr);
  for (const Case c : {Case{0, true}, Case{25, false}}) {
    SCOPED_TRACE(c.wait_ms);
    board::SetTimeScale(1000);
    SetOperatingPoint(396 * kMhz);
    board::SetTimeScale(1);
    board::ClearPowerEvents();
    volatile DWORD* core = analog + board::kCoreRegulatorOffset / 4;
    RegWrite32(core, (RegRead32(core) & ~0x1Fu) | 18);  // the ARM regulator to 1150 mV
    Sleep(c.wait_ms);
    Set_Frequency(kCpuClock, 1);  // 792 MHz
    EXPECT_EQ(Cpu(), 792 * kMhz);
    EXPECT_EQ(board::GuardFindings(board::kUnsettled).empty(), !c.unsettled);
    EXPECT_TRUE(board::GuardViolations().empty());
    Set_Frequency(kCpuClock, 2);
  }
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(analog), 0x1000);
}

}  // namespace
}  // namespace kestra_test
