// The microsecond delays on the performance counter.
#include "ac97/ac97.h"
#include "board/board.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

namespace {

using DelayTest = kestra_test::FreshBoard;

std::uint64_t Now() {
  return sim::board::NowMicroseconds();  // the counter runs in simulated microseconds
}

// The counter makes one tick a microsecond here, and a delay waits one tick
// more per microsecond than the counter makes.
TEST_F(DelayTest, ADelayWaitsItsTicks) {
  const std::uint64_t start = Now();
  udelay(500);
  EXPECT_GE(Now() - start, 1000u);
}

TEST_F(DelayTest, ALongDelayDoesNotWrapIntoAShortOne) {
  sim::board::SetTimeScale(1000000);
  const std::uint64_t start = Now();
  udelay(0x80000000u);  // 2^32 ticks: 0 in 32-bit arithmetic
  EXPECT_GE(Now() - start, 0x100000000ull);
  sim::board::SetTimeScale(1);
}

TEST_F(DelayTest, APollReturnsTheMaskedWordOnceItMatchesOrAtItsTimeOut) {
  DWORD word = 0x1234;
  std::uint64_t start = Now();
  EXPECT_EQ(udelay_poll(1000000, &word, 0xFF0, 0x230), 0x230u);
  EXPECT_LT(Now() - start, 100000u) << "a word that matches ends the poll at once";

  start = Now();
  EXPECT_EQ(udelay_poll(2000, &word, 0xF, 0), 0x4u);
  EXPECT_GE(Now() - start, 4000u);
}

}  // namespace
