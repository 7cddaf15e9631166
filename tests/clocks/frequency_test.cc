// The clock tree as callers see it through Get_Frequency and Set_Frequency
// on a freshly booted module.
#include <gtest/gtest.h>

#include "board/memory_map.h"
#include "board/trace.h"
#include "clock_ids.h"
#include "support/fresh_board.h"

namespace {

using namespace clocks_test;
using kestra_test::FreshBoard;
using sim::board::Peek32;
using sim::board::Poke32;

// Adds nothing to FreshBoard; the separate class only gives these tests a suite name of their own.
class FrequencyTest : public FreshBoard {};

// The index is a bare node number that goes through Id() before any call; the name serves failure
// messages only.
struct Rate {
  DWORD index;
  const char* name;
  // Signed like the calls' result, where 0 is a clock that is stopped and -1 an id without a node.
  LONG hz;
};

// What a booted module runs at.
constexpr Rate kBootedRates[] = {
    {0, "OSC", 24000000},
    {1, "PLL1", 792000000},
    {24, "ARM", 792000000},
    {2, "PLL2", 528000000},
    {3, "PLL2_PFD0", 352000000},
    {4, "PLL2_PFD1", 594000000},
    {5, "PLL2_PFD2", 396000000},
    {51, "PLL2_PFD2/2", 198000000},
    {6, "PLL3", 480000000},
    {7, "PLL3_PFD0", 720000000},
    {8, "PLL3_PFD1", 540000000},
    {9, "PLL3_PFD2", 508235294},
    {10, "PLL3_PFD3", 454736842},
    {11, "PLL4 (bypassed, powered down)", 24000000},
    {12, "PLL5", 648000000},
    {13, "PLL7", 480000000},
    {14, "PLL8", 125000000},
    {15, "PLL3/4", 120000000},
    {16, "PLL3/6", 80000000},
    {17, "PLL3_PFD1/6", 90000000},
    {18, "PLL3_PFD1/6 (divisor 20)", 27000000},
    {19, "100M", 100000000},
    {20, "PCIE", 125000000},
    {21, "133M", 133000000},
    {22, "IPP_DI0_CLK", 0},
    {23, "IPP_DI1_CLK", 0},
    {31, "AXI", 264000000},
    {30, "AHB", 132000000},
    {29, "IPG", 66000000},
    {52, "PERCLK", 66000000},
    {64, "PLL3/8", 60000000},
    {65, "CAN_CLK", 30000000},
    {108, "ECSPI_CLK_PODF", 60000000},
    {121, "CAN1_SERIAL_CLK", 60000000},
    {123, "CAN2_SERIAL_CLK", 60000000},
    {142, "HDMI_TX_ISFRCLK", 27000000},
    {190, "UART_CLK", 66000000},
    {69, "UART_CLK_PODF", 80000000},
    {191, "UART_SERIAL_CLK", 80000000},
    {70, "USDHC1_PODF", 198000000},
    {193, "USDHC1_CLK", 198000000},
    {194, "USDHC2_CLK", 198000000},
    {195, "USDHC3_CLK", 198000000},
    {196, "USDHC4_CLK", 198000000},
    {76, "SSI1_CLK_PRED", 127058823},
    {187, "SSI1_CLK", 63529411},
    {188, "SSI2_CLK", 63529411},
    {189, "SSI3_CLK", 63529411},
    {74, "VPU_AXI_PODF", 264000000},
    {199, "VPU_CLK", 264000000},
    {183, "SATA_CLK (gated)", 0},
};

// Divided rates are truncated at every step: SSI1_CLK_PRED is 508235294 / 4 = 127058823, and
// SSI1_CLK halves that to 63529411.
TEST_F(FrequencyTest, BootedModuleRates) {
  for (const Rate& r : kBootedRates) {
    EXPECT_EQ(Get_Frequency(Id(r.index)), r.hz) << r.index << " " << r.name;
  }
}

TEST_F(FrequencyTest, ClockIdsThatNameNoNodeFail) {
  // 0x800100C8 ends in 200, one past the last node, 199. The plain 5 and 24 are indexes of real
  // nodes, but without Id() they are not clock ids.
  const DWORD kBad[] = {0x800100C8, 0x8001FFFF, 0x80020000, 0x80000000,
                        0x00010000, 5,          24,         0xFFFFFFFF};
  for (DWORD id : kBad) {
    EXPECT_EQ(Get_Frequency(id), -1) << std::hex << id;
    EXPECT_EQ(Set_Frequency(id, 1), -1) << std::hex << id;
  }
  // Drops what the loop above recorded, so the check below covers just the two calls that follow.
  // It rules out writes; reads would pass.
  sim::board::ClearRecords();
  Set_Frequency(0x800100C8, 3);
  Set_Frequency(0x80020018, 2);
  for (const auto& a : sim::board::RegisterAccesses()) {
    EXPECT_NE(a.kind, sim::board::AccessKind::kWrite) << sim::board::Describe(a);
  }
}

TEST_F(FrequencyTest, CpuClockIdIsNodeArm) {
  EXPECT_EQ(Get_Frequency(Id(kOsc)), 24000000);
  EXPECT_EQ(Get_Frequency(kCpu), 792000000);
  EXPECT_EQ(Get_Frequency(kCpu), Get_Frequency(Id(kArm)));
  EXPECT_EQ(Get_Frequency(Id(199)), 264000000);
}

TEST_F(FrequencyTest, CpuDividerByCountAndByRate) {
  // A small value is a divider count and the field holds the count less one: 792 MHz / 2 = 396
  // MHz, field 1.
  EXPECT_EQ(Set_Frequency(kCpu, 2), 396000000);
  EXPECT_EQ(Peek32(Ccm(0x10)) & 7, 1u);
  // Puts the divider back to 1, so that the request by rate below has to change the field itself.
  EXPECT_EQ(Set_Frequency(kCpu, 1), 792000000);
  EXPECT_EQ(Set_Frequency(kCpu, 396000000), 396000000);
  EXPECT_EQ(Peek32(Ccm(0x10)) & 7, 1u);
  EXPECT_EQ(Get_Frequency(Id(kArm)), 396000000);
}

TEST_F(FrequencyTest, FixedNodesIgnoreChanges) {
  const DWORD kFixedNodes[] = {kOsc, k100M, 15, 17, 18, 51, 64};
  for (DWORD index : kFixedNodes) {
    const LONG before = Get_Frequency(Id(index));
    // Comes after the first rate query, whose own register reads would otherwise count against
    // Set_Frequency.
    sim::board::ClearRecords();
    // The result is 0 even though the clock keeps running, so here it doesn't report the node's
    // rate.
    EXPECT_EQ(Set_Frequency(Id(index), 5), 0) << index;
    EXPECT_TRUE(sim::board::RegisterAccesses().empty()) << index;
    EXPECT_EQ(Get_Frequency(Id(index)), before) << index;
  }
}

TEST_F(FrequencyTest, VpuGateClosesAndOpens) {
  EXPECT_EQ(Set_Frequency(Id(kVpuClk), 0), 0);
  EXPECT_EQ(Peek32(Ccm(0x80)) >> 14 & 3, 0u);
  EXPECT_EQ(Get_Frequency(Id(kVpuClk)), 0);
  // An open gate passes its input on undivided, so the result must equal the VPU_AXI_PODF rate,
  // 264 MHz after boot.
  EXPECT_EQ(Set_Frequency(Id(kVpuClk), 3), Get_Frequency(Id(kVpuAxiPodf)));
  EXPECT_EQ(Peek32(Ccm(0x80)) >> 14 & 3, 3u);
}

TEST_F(FrequencyTest, PllToItsReferenceStaysInBypass) {
  const std::uint32_t before = Peek32(Ccm(0x4000));
  // 24 MHz is the PLL's own reference, so setting the bypass bit is enough and the divider field
  // keeps its value.
  EXPECT_EQ(Set_Frequency(Id(kPll1), 24000000), 24000000);
  const std::uint32_t after = Peek32(Ccm(0x4000));
  EXPECT_EQ(after, before | 0x10000u);  // bypass only: still powered and enabled
  // The CPU clock follows PLL1 through a divider of 1, so it drops to 24 MHz as well.
  EXPECT_EQ(Get_Frequency(kCpu), 24000000);
}

TEST_F(FrequencyTest, AttachTouchesNoClockRegisterAndReattachWorks) {
  // Moves the CPU off its booted 792 MHz, so the last check can tell a rate read from the hardware
  // from a boot default.
  Set_Frequency(kCpu, 2);
  DetachLibrary();
  sim::board::ClearRecords();
  AttachLibrary();
  for (const auto& a : sim::board::RegisterAccesses()) {
    // The range takes in the PLL registers from offset 0x4000 as well as the dividers and gates at
    // the low offsets.
    const bool clock_block = a.physical >= Ccm(0) && a.physical < Ccm(0x5000);
    EXPECT_FALSE(clock_block) << sim::board::Describe(a);
  }
  // The new tree reads what the hardware holds.
  EXPECT_EQ(Get_Frequency(kCpu), 396000000);
}

// A tree whose clock-controller block could not be mapped.
class UnmappedTreeTest : public FreshBoard {
 protected:
  void BeforeAttach() override { sim::board::RefuseMapping("CCM", true); }
};

TEST_F(UnmappedTreeTest, ReportsZeroAndChangesNothing) {
  sim::board::ClearRecords();
  // Covers every node index, 0 to 199. Even the oscillator, a fixed 24 MHz on a mapped tree, must
  // report 0 here.
  for (DWORD i = 0; i < 200; ++i) {
    EXPECT_EQ(Get_Frequency(Id(i)), 0) << i;
    EXPECT_EQ(Set_Frequency(Id(i), 2), 0) << i;
  }
  EXPECT_EQ(Get_Frequency(kCpu), 0);
  // Ids are still checked without a mapping: -1 keeps a bad id apart from the 0 of a valid node.
  EXPECT_EQ(Get_Frequency(Id(200)), -1);
  EXPECT_EQ(Set_Frequency(0x80020000, 1), -1);
  for (const auto& a : sim::board::RegisterAccesses()) {
    EXPECT_NE(a.kind, sim::board::AccessKind::kWrite) << sim::board::Describe(a);
  }
}

}  // namespace
