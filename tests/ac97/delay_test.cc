// The microsecond delays on the performance counter.
#include "ac97/ac97.h"
#include "board/board.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

namespace {

using DelayTest = kestra_test::FreshBoard;

std::uint64_t Now() {
  return sim::board::NowMicroseconds();  // simulated time, which the counter runs on
}

LONGLONG Counter() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

std::uint64_t TicksPerMicrosecond() {
  LARGE_INTEGER f{};
  QueryPerformanceFrequency(&f);
  return static_cast<std::uint64_t>(f.QuadPart) / 1000000u;
}

// The counter runs at its stated rate, on the board's simulated time: read
// inside a span of time, it moves no more than the rate allows; read around
// one, no less.
TEST_F(DelayTest, TheCounterRunsAtItsStatedRate) {
  const std::uint64_t per_us = TicksPerMicrosecond();
  // A timer rate of the module, where one tick per microsecond more than the
  // counter makes is a small round-up.
  EXPECT_GE(per_us, 20u);
  const std::uint64_t t0 = Now();
  const LONGLONG inner0 = Counter();
  Sleep(20);
  const LONGLONG inner1 = Counter();
  const std::uint64_t t1 = Now();
  EXPECT_LE(static_cast<std::uint64_t>(inner1 - inner0), (t1 - t0 + 1) * per_us);
  const LONGLONG outer0 = Counter();
  const std::uint64_t u0 = Now();
  Sleep(20);
  const std::uint64_t u1 = Now();
  const LONGLONG outer1 = Counter();
  EXPECT_GE(static_cast<std::uint64_t>(outer1 - outer0), (u1 - u0) * per_us);
}

// A delay waits one tick more per microsecond than the counter makes: its
// time and a round-up of one part in the ticks per microsecond.
TEST_F(DelayTest, ADelayWaitsItsTimeAndTheRoundUp) {
  const std::uint64_t per_us = TicksPerMicrosecond();
  const LONGLONG before = Counter();
  const std::uint64_t start = Now();
  udelay(100000);
  EXPECT_GE(Now() - start, 100000u * (per_us + 1) / per_us);
  EXPECT_GE(static_cast<std::uint64_t>(Counter() - before), 100000u * (per_us + 1));
}

TEST_F(DelayTest, ALongDelayDoesNotWrapIntoAShortOne) {
  sim::board::SetTimeScale(1000000);
  const std::uint64_t start = Now();
  // Ticks beyond 32 bits, which 32-bit arithmetic would wrap.
  const DWORD us = static_cast<DWORD>(0x100000000ull / (TicksPerMicrosecond() + 1) + 1);
  udelay(us);
  EXPECT_GE(Now() - start, us);
  sim::board::SetTimeScale(1);
}

TEST_F(DelayTest, APollReturnsTheMaskedWordOnceItMatchesOrAtItsTimeOut) {
  DWORD word = 0x1234;
  std::uint64_t start = Now();
  EXPECT_EQ(udelay_poll(1000000, &word, 0xFF0, 0x230), 0x230u);
  EXPECT_LT(Now() - start, 100000u) << "a word that matches ends the poll at once";

  start = Now();
  EXPECT_EQ(udelay_poll(2000, &word, 0xF, 0), 0x4u);
  EXPECT_GE(Now() - start, 2000u);
}

// A poll given no register reads nothing and does not report the match it
// waited for, whichever way it waited.
TEST_F(DelayTest, APollWithoutARegisterReportsNoMatch) {
  EXPECT_EQ(udelay_poll(100, nullptr, 0x18, 0), 0x18u);
  EXPECT_EQ(udelay_poll(100, nullptr, 0x40000, 0x40000), 0u);
  EXPECT_EQ(udelay_poll(100, nullptr, 0xF0, 0x30), 0xC0u);
}

}  // namespace
