// Each node class's register arithmetic, through Set_Frequency and
// Get_Frequency on nodes of the tree, with the registers seen from outside.
#include <gtest/gtest.h>

#include <vector>

#include "board/memory_map.h"
#include "board/trace.h"
#include "clock_ids.h"
#include "support/fresh_board.h"

namespace {

using namespace clocks_test;
using kestra_test::FreshBoard;
using sim::board::Peek32;
using sim::board::Poke32;

struct Poke {
  std::uint32_t offset;  // from the clock controller
  std::uint32_t value;
};

struct Case {
  const char* what;
  DWORD node;
  std::vector<Poke> setup;
  DWORD value;
  LONG result;
  std::uint32_t offset;  // the node's register
  std::uint32_t mask;    // the field looked at afterwards
  std::uint32_t field;   // its value afterwards, in place
  bool writes;           // whether the call writes the register at all
};

constexpr std::uint32_t kCacrr = 0x10, kCbcmr = 0x18, kCscmr1 = 0x1C, kCscmr2 = 0x20;
constexpr std::uint32_t kCcgr6 = 0x80;
constexpr std::uint32_t kPllArm = 0x4000, kPllSys = 0x4030, kPllAudio = 0x4070;
constexpr std::uint32_t kPllEnet = 0x40E0, kPfd528 = 0x4100, kPllUsb1 = 0x4010;

// Booted: PLL1 792 MHz, PLL2 528 MHz, PLL2_PFD0 FRAC 27, IPG 66 MHz,
// LDB_DI0_CLK_SEL on MMDC_CH1_AXI (528 MHz).
const std::vector<Case> kCases = {
    // Dividers: a count up to the field's largest divider, else a rate.
    {"3-bit divider, count 8", kArm, {}, 8, 99000000, kCacrr, 7, 7, true},
    {"3-bit divider, 9 is a rate, clamped to 8", kArm, {}, 9, 99000000, kCacrr, 7, 7, true},
    {"3-bit divider, count 8 with its input stopped",
     kArm,
     {{kPllArm, 0x00001000}},
     8,
     0,
     kCacrr,
     7,
     7,
     true},
    {"divider to a third of its input", kArm, {}, 264000000, 264000000, kCacrr, 7, 2, true},
    {"divider to a rate between two steps", kArm, {}, 300000000, 396000000, kCacrr, 7, 1, true},
    {"divider count 0 leaves the field", kArm, {{kCacrr, 2}}, 0, 264000000, kCacrr, 7, 2, false},
    {"divider above its input leaves the field",
     kArm,
     {{kCacrr, 2}},
     900000000,
     264000000,
     kCacrr,
     7,
     2,
     false},
    {"6-bit divider, count 64", kPerclk, {}, 64, 1031250, kCscmr1, 0x3F, 0x3F, true},
    {"6-bit divider, 65 is a rate", kPerclk, {}, 65, 1031250, kCscmr1, 0x3F, 0x3F, true},
    // LDB divider: 0 or 1 is the select value, else a rate.
    {"LDB select 0 divides by 3.5", kLdbDi0Ipu, {}, 0, 150857142, kCscmr2, 1u << 10, 0, true},
    {"LDB select 1 divides by 7",
     kLdbDi0Ipu,
     {{kCscmr2, 0}},
     1,
     75428571,
     kCscmr2,
     1u << 10,
     1u << 10,
     true},
    {"LDB input / 7 selects divide by 7",
     kLdbDi0Ipu,
     {{kCscmr2, 0}},
     75428571,
     75428571,
     kCscmr2,
     1u << 10,
     1u << 10,
     true},
    {"LDB any other rate selects 3.5",
     kLdbDi0Ipu,
     {},
     100000000,
     150857142,
     kCscmr2,
     1u << 10,
     0,
     true},
    {"LDB a rate below a seventh selects 3.5",
     kLdbDi0Ipu,
     {{kCscmr2, 1u << 10}},
     50000000,
     150857142,
     kCscmr2,
     1u << 10,
     0,
     true},
    // Selector PERIPH2_CLK2_SEL: 0 PLL3 (480 MHz), 1 PLL2 (528 MHz).
    {"selector by exact rate", 46, {}, 528000000, 528000000, kCbcmr, 1u << 20, 1u << 20, true},
    {"selector by exact rate, first input",
     46,
     {{kCbcmr, 1u << 20}},
     480000000,
     480000000,
     kCbcmr,
     1u << 20,
     0,
     true},
    {"selector, no input at that rate", 46, {}, 400000000, 480000000, kCbcmr, 1u << 20, 0, true},
    {"selector, 6 is a rate",
     46,
     {{kCbcmr, 1u << 20}},
     6,
     528000000,
     kCbcmr,
     1u << 20,
     1u << 20,
     true},
    // PLL1 at 480 MHz (DIV_SELECT 40) beside PLL3: the first input at the rate.
    {"selector by exact rate, two inputs at it",
     kPeriphClk2Sel,
     {{kPllArm, 0x80002028}, {kCbcmr, 2u << 12}},
     480000000,
     480000000,
     kCbcmr,
     3u << 12,
     0,
     true},
    {"selector by index", 46, {}, 1, 528000000, kCbcmr, 1u << 20, 1u << 20, true},
    // An index wider than the field keeps its low bits: 3 on a one-bit field
    // is input 1 (PLL2); 5 on PERIPH_CLK2_SEL's two bits is input 1 (PLL1).
    {"selector index wider than the field", 46, {}, 3, 528000000, kCbcmr, 1u << 20, 1u << 20, true},
    {"selector index wider than a two-bit field",
     kPeriphClk2Sel,
     {},
     5,
     792000000,
     kCbcmr,
     3u << 12,
     1u << 12,
     true},
    {"selector index without an input", kPeriphClk2Sel, {}, 3, 0, kCbcmr, 3u << 12, 3u << 12, true},
    // Gate VPU_CLK, bits 15..14 of CCGR6.
    {"gate closed", kVpuClk, {}, 0, 0, kCcgr6, 3u << 14, 0, true},
    {"gate mode 1", kVpuClk, {}, 1, 264000000, kCcgr6, 3u << 14, 1u << 14, true},
    {"gate mode 2", kVpuClk, {}, 2, 264000000, kCcgr6, 3u << 14, 2u << 14, true},
    {"gate, a rate means mode 3",
     kVpuClk,
     {{kCcgr6, 0}},
     100000000,
     264000000,
     kCcgr6,
     3u << 14,
     3u << 14,
     true},
    // PFDs: FRAC = input * 18 / rate; 0 gates.
    {"PFD to 396 MHz", kPll2Pfd0, {}, 396000000, 396000000, kPfd528, 0xFF, 24, true},
    {"PFD off", kPll2Pfd0, {}, 0, 0, kPfd528, 0xFF, 0x80 | 27, true},
    {"gated PFD takes FRAC but stays gated",
     kPll2Pfd0,
     {{kPfd528, 0x10181080 | 27}},
     352000000,
     0,
     kPfd528,
     0xFF,
     0x80 | 27,
     true},
    {"gated PFD, new FRAC",
     kPll2Pfd0,
     {{kPfd528, 0x10181080 | 16}},
     396000000,
     0,
     kPfd528,
     0xFF,
     0x80 | 24,
     true},
    {"PFD fraction beyond six bits", kPll2Pfd0, {}, 100000000, 352000000, kPfd528, 0xFF, 27, false},
    {"PFD of a stopped PLL",
     kPll2Pfd0,
     {{kPllSys, 0x00001001}},
     352000000,
     0,
     kPfd528,
     0xFF,
     27,
     false},
    // PLLs that change without a lock wait.
    {"PLL off keeps bypass", kPll1, {}, 0, 0, kPllArm, 0x00013000, 0x00001000, true},
    {"bypassed PLL off still passes its reference",
     kPll1,
     {{kPllArm, 0x80012042}},
     0,
     24000000,
     kPllArm,
     0x00013000,
     0x00011000,
     true},
    {"USB PLL off clears POWER and keeps bypass",
     kPll3,
     {{kPllUsb1, 0x80013000}},
     0,
     24000000,
     kPllUsb1,
     0x00013000,
     0x00010000,
     true},
    {"USB PLL to its reference: bypass only, still powered",
     kPll3,
     {},
     24000000,
     24000000,
     kPllUsb1,
     0x00013003,
     0x00013000,
     true},
    {"PLL to its reference: bypass only",
     kPll1,
     {},
     24000000,
     24000000,
     kPllArm,
     0x0001307F,
     0x00012042,
     true},
    {"PLL1 rate beyond DIV_SELECT",
     kPll1,
     {},
     3000000000u,
     792000000,
     kPllArm,
     0x0001307F,
     0x00002042,
     false},
    {"PLL1 rate below one step",
     kPll1,
     {},
     10000000,
     792000000,
     kPllArm,
     0x0001307F,
     0x00002042,
     false},
    {"audio PLL rate beyond DIV_SELECT",
     kPll4,
     {},
     3100000000u,
     24000000,
     kPllAudio,
     0x0019307F,
     0x00011006,
     false},
};

class NodeArithmeticTest : public FreshBoard {};

TEST_F(NodeArithmeticTest, SetRateByClass) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const Poke& p : c.setup) Poke32(Ccm(p.offset), p.value);
    sim::board::ClearRecords();
    EXPECT_EQ(Set_Frequency(Id(c.node), c.value), c.result);
    EXPECT_EQ(Peek32(Ccm(c.offset)) & c.mask, c.field);
    bool wrote = false;
    for (const auto& a : sim::board::RegisterAccesses()) {
      wrote |= a.kind == sim::board::AccessKind::kWrite && a.physical == Ccm(c.offset);
    }
    EXPECT_EQ(wrote, c.writes);
    EXPECT_EQ(Get_Frequency(Id(c.node)), c.result);
    // Back to the booted state for the next case.
    sim::board::ResetBlocks();
  }
}

}  // namespace
