// PLL reads and the reprogramming sequence, seen as the register writes the
// simulated module recorded, in order; and the lock wait with a PLL that
// never locks, in accelerated time.
#include <gtest/gtest.h>

#include <vector>

#include "board/board.h"
#include "board/memory_map.h"
#include "board/power_supply.h"
#include "board/trace.h"
#include "clock_ids.h"
#include "support/fresh_board.h"

namespace {

using namespace clocks_test;
using kestra_test::FreshBoard;
using sim::board::AccessKind;
using sim::board::Peek32;
using sim::board::Poke32;

constexpr std::uint32_t kLock = 1u << 31;

std::vector<std::uint32_t> WritesTo(std::uint32_t physical) {
  std::vector<std::uint32_t> values;
  for (const auto& a : sim::board::RegisterAccesses()) {
    if (a.kind == AccessKind::kWrite && a.physical == physical) values.push_back(a.value);
  }
  return values;
}

// Reads of the register between the write that powers the PLL up and the
// read-modify-write that takes it out of bypass: the lock tests.
int LockTests(std::uint32_t physical, std::uint32_t powered_up) {
  int tests = 0;
  bool waiting = false;
  for (const auto& a : sim::board::RegisterAccesses()) {
    if (a.physical != physical) continue;
    if (a.kind == AccessKind::kWrite) {
      if (waiting) return tests - 1;  // the last read belongs to the next write
      waiting = a.value == powered_up;
    } else if (waiting) {
      ++tests;
    }
  }
  return tests;
}

class PllTest : public FreshBoard {};

struct RateCase {
  DWORD node;
  std::uint32_t offset;
  std::uint32_t value;
  LONG hz;
};

TEST_F(PllTest, RateFromTheControlRegister) {
  const RateCase kCases[] = {
      {kPll1, 0x4000, 0x80002042, 792000000},  // DIV_SELECT 66
      {kPll1, 0x4000, 0x00010042, 24000000},   // bypass wins over a clear enable
      {kPll1, 0x4000, 0x80000042, 0},          // not enabled
      {kPll1, 0x4000, 0x8000207F, 1524000000},
      {kPll2, 0x4030, 0x80002001, 528000000},
      {kPll2, 0x4030, 0x80002000, 480000000},
      {kPll2, 0x4030, 0x80002003, 480000000},  // 22 only for exactly 1
      {kPll7, 0x4020, 0x80002002, 480000000},
      {kPll8, 0x40E0, 0x80002000, 25000000},
      {kPll8, 0x40E0, 0x80002001, 50000000},
      {kPll8, 0x40E0, 0x80002002, 100000000},
      {kPll8, 0x40E0, 0x80002003, 125000000},
      {kPll4, 0x4070, 0x80002020, 192000000},  // DIV_SELECT 32, post-divider 4
      {kPll4, 0x4070, 0x80082020, 384000000},  // post-divider 2
      {kPll4, 0x4070, 0x80102020, 768000000},  // post-divider 1
      {kPll5, 0x40A0, 0x80182020, 0},          // POST_DIV_SELECT 3 is no setting
      {kPll2Pfd0, 0x4100, 0x10181000, 0},      // FRAC 0 is no setting
  };
  for (const RateCase& c : kCases) {
    Poke32(Ccm(c.offset), c.value);
    EXPECT_EQ(Get_Frequency(Id(c.node)), c.hz) << c.node << " " << std::hex << c.value;
  }
}

struct SequenceCase {
  const char* what;
  DWORD node;
  std::uint32_t offset;
  std::uint32_t before;
  DWORD rate;
  LONG result;
  std::vector<std::uint32_t> writes;
};

TEST_F(PllTest, ReprogrammingWritesInOrder) {
  // Bypass on; power down; the divider fields; power up; (lock); bypass off;
  // enable. The PLL locks only once it is powered again.
  const SequenceCase kCases[] = {
      {"PLL1 to 996 MHz",
       kPll1,
       0x4000,
       0x80002042,
       996000000,
       996000000,
       {0x80012042, 0x80013042, 0x00013053, 0x00012053, 0x80002053, 0x80002053}},
      {"PLL2 to 480 MHz",
       kPll2,
       0x4030,
       0x80002001,
       480000000,
       480000000,
       {0x80012001, 0x80013001, 0x00013000, 0x00012000, 0x80002000, 0x80002000}},
      // The USB PLLs power up by setting bit 12 (POWER) and down by clearing it.
      {"PLL3 to 528 MHz",
       kPll3,
       0x4010,
       0x80003000,
       528000000,
       528000000,
       {0x80013000, 0x80012000, 0x00012001, 0x00013001, 0x80003001, 0x80003001}},
      {"PLL7 to 480 MHz",
       kPll7,
       0x4020,
       0x80003001,
       480000000,
       480000000,
       {0x80013001, 0x80012001, 0x00012000, 0x00013000, 0x80003000, 0x80003000}},
      {"audio PLL from power-down to 786.432 MHz: 32 x 24 MHz, post-divider 1",
       kPll4,
       0x4070,
       0x00011006,
       786432000,
       768000000,
       {0x00011006, 0x00011006, 0x00111020, 0x00110020, 0x80100020, 0x80102020}},
      {"video PLL to 600 MHz: 50 x 24 MHz, post-divider 2",
       kPll5,
       0x40A0,
       0x8010201B,
       600000000,
       600000000,
       {0x8011201B, 0x8011301B, 0x00093032, 0x00092032, 0x80082032, 0x80082032}},
      {"video PLL to 1.9 GHz: no multiplier in range, 79 x 24 MHz as it stands",
       kPll5,
       0x40A0,
       0x8010201B,
       1900000000,
       1896000000,
       {0x8011201B, 0x8011301B, 0x0011304F, 0x0011204F, 0x8010204F, 0x8010204F}},
      // 27 is the smallest multiplier in range; ties go to the smaller
      // post-divider: 650 MHz is 27 x 24 MHz or 54 x 24 MHz / 2, 327 MHz is
      // 27 x 24 MHz / 2 or 54 x 24 MHz / 4, each 2 or 3 MHz off.
      {"video PLL to 648 MHz: 27 x 24 MHz, post-divider 1",
       kPll5,
       0x40A0,
       0x80082032,
       648000000,
       648000000,
       {0x80092032, 0x80093032, 0x0011301B, 0x0011201B, 0x8010201B, 0x8010201B}},
      {"video PLL to 650 MHz: post-divider 1 before 2",
       kPll5,
       0x40A0,
       0x80082032,
       650000000,
       648000000,
       {0x80092032, 0x80093032, 0x0011301B, 0x0011201B, 0x8010201B, 0x8010201B}},
      {"video PLL to 327 MHz: post-divider 2 before 4",
       kPll5,
       0x40A0,
       0x8010201B,
       327000000,
       324000000,
       {0x8011201B, 0x8011301B, 0x0009301B, 0x0009201B, 0x8008201B, 0x8008201B}},
      {"PLL2 asked for 25 x its reference: only 22 x selects 528 MHz",
       kPll2,
       0x4030,
       0x80002001,
       600000000,
       480000000,
       {0x80012001, 0x80013001, 0x00013000, 0x00012000, 0x80002000, 0x80002000}},
      {"Ethernet PLL to 100 MHz",
       kPll8,
       0x40E0,
       0x80002000,
       100000000,
       100000000,
       {0x80012000, 0x80013000, 0x00013002, 0x00012002, 0x80002002, 0x80002002}},
      {"Ethernet PLL, any other rate means 125 MHz",
       kPll8,
       0x40E0,
       0x80002000,
       1,
       125000000,
       {0x80012000, 0x80013000, 0x00013003, 0x00012003, 0x80002003, 0x80002003}},
  };
  for (const SequenceCase& c : kCases) {
    SCOPED_TRACE(c.what);
    sim::board::ResetBlocks();
    Poke32(Ccm(c.offset), c.before);
    sim::board::ClearRecords();
    EXPECT_EQ(Set_Frequency(Id(c.node), c.rate), c.result);
    EXPECT_EQ(WritesTo(Ccm(c.offset)), c.writes);
    EXPECT_GE(LockTests(Ccm(c.offset), c.writes[3]), 1);
    EXPECT_NE(Peek32(Ccm(c.offset)) & kLock, 0u);
  }
}

TEST_F(PllTest, LockWaitEndsAfterAHundredTests) {
  sim::board::SetPllLockFault(1, true);
  sim::board::SetTimeScale(1000);
  sim::board::ClearRecords();
  const std::uint64_t start = sim::board::NowMicroseconds();
  EXPECT_EQ(Set_Frequency(Id(kPll1), 996000000), 996000000);
  const std::uint64_t spent = sim::board::NowMicroseconds() - start;
  // 1 ms before power-down and 99 waits of 10 ms between the 100 tests.
  EXPECT_GE(spent, 991000u);
  EXPECT_EQ(LockTests(Ccm(0x4000), 0x00012053), 100);
  const std::vector<std::uint32_t> writes = WritesTo(Ccm(0x4000));
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[4], 0x00002053u);  // out of bypass all the same
  EXPECT_EQ(writes[5], 0x00002053u);
  EXPECT_EQ(Peek32(Ccm(0x4000)), 0x00002053u);
  EXPECT_EQ(Get_Frequency(kCpu), 996000000);
}

// On the board's own time, PLL1's writes as the power log times them: a
// millisecond in bypass before the power-down, and 10 ms between lock tests.
TEST_F(PllTest, ReprogrammingWaitsInBypassAndBetweenLockTests) {
  sim::board::ClearRecords();
  sim::board::ClearPowerEvents();
  EXPECT_EQ(Set_Frequency(Id(kPll1), 996000000), 996000000);
  std::vector<std::uint64_t> at;
  for (const auto& e : sim::board::PowerEvents()) {
    if (e.kind == sim::board::PowerEventKind::kAnalogWrite && e.reg < 0x10) at.push_back(e.micros);
  }
  ASSERT_EQ(at.size(), 6u);
  EXPECT_GE(at[1] - at[0], 1000u) << "bypass, then the power-down";
  if (LockTests(Ccm(0x4000), 0x00012053) > 1) {
    EXPECT_GE(at[4] - at[3], 10000u) << "power-up, a failed lock test, then bypass off";
  }
}

// The simulated PLLs themselves, as any software writing them sees them.
class PllModelTest : public kestra_test::FreshBoard {};

TEST_F(PllModelTest, LockIsReadOnlyClearWhilePoweredDownAndComesBack) {
  const std::uint32_t pll = Ccm(0x4000);
  EXPECT_EQ(sim::board::Read(pll, 32), 0x80002042u);
  sim::board::Write(pll, 32, 0x00002042);  // LOCK cannot be cleared by a write
  EXPECT_EQ(sim::board::Read(pll, 32), 0x80002042u);
  sim::board::Write(pll + 4, 32, 0x1000);  // SET POWERDOWN
  EXPECT_EQ(sim::board::Read(pll, 32), 0x00003042u);
  sim::board::Write(pll, 32, 0x80003042);  // nor set by one
  EXPECT_EQ(sim::board::Read(pll, 32), 0x00003042u);
  sim::board::Write(pll + 8, 32, 0x1000);  // CLR POWERDOWN
  sim::board::SleepMicroseconds(sim::board::kPllLockMicroseconds + 10);
  EXPECT_EQ(sim::board::Read(pll, 32), 0x80002042u);
  sim::board::Write(pll + 0xC, 32, 0x3);  // TOG: a new divider while running relocks
  EXPECT_EQ(sim::board::Read(pll, 32) & ~kLock, 0x00002041u);
  sim::board::SleepMicroseconds(sim::board::kPllLockMicroseconds + 10);
  EXPECT_EQ(sim::board::Read(pll, 32), 0x80002041u);
}

// The USB PLLs boot powered (bit 12, POWER, set) and locked; cleared, the
// PLL is powered down: it loses lock and never regains it until powered again.
TEST_F(PllModelTest, UsbPllsArePoweredByTheirPowerBit) {
  for (const std::uint32_t pll : {Ccm(0x4010), Ccm(0x4020)}) {
    SCOPED_TRACE(pll);
    EXPECT_EQ(sim::board::Read(pll, 32), 0x80003000u);
    sim::board::Write(pll + 8, 32, 0x1000);  // CLR POWER
    sim::board::SleepMicroseconds(sim::board::kPllLockMicroseconds * 20);
    EXPECT_EQ(sim::board::Read(pll, 32), 0x00002000u);
    sim::board::Write(pll + 4, 32, 0x1000);  // SET POWER
    EXPECT_EQ(sim::board::Read(pll, 32) & kLock, 0u);
    sim::board::SleepMicroseconds(sim::board::kPllLockMicroseconds + 10);
    EXPECT_EQ(sim::board::Read(pll, 32), 0x80003000u);
  }
  EXPECT_EQ(Get_Frequency(Id(kPll3)), 480000000);
  EXPECT_EQ(Get_Frequency(Id(kPll7)), 480000000);
}

// Powering a USB PLL down clears its POWER bit; powered up again by a rate
// change it locks.
TEST_F(PllTest, UsbPllOffAndOnAgain) {
  const std::uint32_t pll = Ccm(0x4010);
  sim::board::ClearRecords();
  EXPECT_EQ(Set_Frequency(Id(kPll3), 0), 0);
  EXPECT_EQ(WritesTo(pll), (std::vector<std::uint32_t>{0x80001000, 0x80000000}));
  EXPECT_EQ(Peek32(pll), 0x00000000u);
  EXPECT_EQ(Get_Frequency(Id(kPll3)), 0);
  EXPECT_EQ(Set_Frequency(Id(kPll3), 480000000), 480000000);
  EXPECT_EQ(Peek32(pll), 0x80003000u);
  // The other PLLs keep bit 12 as POWERDOWN.
  sim::board::ClearRecords();
  EXPECT_EQ(Set_Frequency(Id(kPll2), 0), 0);
  EXPECT_EQ(WritesTo(Ccm(0x4030)), (std::vector<std::uint32_t>{0x80000001, 0x80001001}));
  EXPECT_EQ(Peek32(Ccm(0x4030)), 0x00001001u);
}

TEST_F(PllModelTest, FaultedPllNeverLocksUntilTheFaultGoes) {
  const std::uint32_t pll = Ccm(0x4030);
  sim::board::SetPllLockFault(2, true);
  EXPECT_TRUE(sim::board::PllLockFault(2));
  EXPECT_FALSE(sim::board::PllLockFault(1));
  sim::board::Write(pll + 4, 32, 0x1000);
  sim::board::Write(pll + 8, 32, 0x1000);
  sim::board::SleepMicroseconds(sim::board::kPllLockMicroseconds * 20);
  EXPECT_EQ(sim::board::Read(pll, 32) & kLock, 0u);
  sim::board::SetPllLockFault(2, false);
  EXPECT_NE(sim::board::Read(pll, 32) & kLock, 0u);
}

}  // namespace
