// The GPIO lines as the hardware sees them: levels driven from outside, the
// interrupt status a change records, the event a driver waits on, and bit
// changes from several threads and processes on one register.
#include <atomic>
#include <thread>

#include "board/gpio_pins.h"
#include "board/memory_map.h"
#include "pads_support.h"
#include "support/child_process.h"

#include "frame/kernel_bridge.h"
#include "platform/coredll.h"

namespace pads_test {
namespace {

using sim::board::DrivePin;
using sim::board::Peek32;

constexpr DWORD kPin = 19;
constexpr std::uint32_t kGpio = 135, kBank = 4, kBit = 7;

class GpioLinesTest : public PadBoard {
 protected:
  bool Pending() { return (Peek32(GpioReg(kBank, kIsr)) >> kBit & 1) != 0; }
};

TEST_F(GpioLinesTest, InputsReadTheDrivenLevelAndOutputsTheirLatch) {
  SPinGpioInit(kPin, 0, 0xFFFFFFFF);
  EXPECT_EQ(SPinGpioGet(kPin), 0u);
  DrivePin(kGpio, true);
  EXPECT_EQ(SPinGpioGet(kPin), 1u);
  EXPECT_EQ(SPinGpioGet(kPin | 0x100), 0u);
  SPinGpioInit(kPin, 1, 0);
  EXPECT_EQ(SPinGpioGet(kPin), 0u) << "an output reads its latch, not the outside";
  EXPECT_FALSE(sim::board::PadLevel(kGpio));
  SPinGpioInit(kPin, 0, 0xFFFFFFFF);
  EXPECT_EQ(SPinGpioGet(kPin), 1u);
  EXPECT_EQ(Peek32(GpioReg(kBank, kDr)) >> kBit & 1, 0u) << "the latch is kept";
}

struct EdgeCase {
  DWORD mode;
  bool from, to;
  bool pending;
};

class EdgeTest : public GpioLinesTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTest, AChangeMatchingTheModeIsRecorded) {
  const EdgeCase& c = GetParam();
  DrivePin(kGpio, c.from);
  SPinInterruptInit(kPin, c.mode, 0);
  SPinClearInterrupt(kPin);
  const bool level_mode = c.mode <= 1;
  DrivePin(kGpio, c.to);
  if (level_mode) {
    // A level stays pending while it lasts: clearing shows whether it holds.
    SPinClearInterrupt(kPin);
    EXPECT_EQ(Pending(), c.pending);
    return;
  }
  EXPECT_EQ(Pending(), c.pending);
  SPinClearInterrupt(kPin);
  EXPECT_FALSE(Pending()) << "an edge is cleared for good";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EdgeTest,
    ::testing::Values(EdgeCase{2, false, true, true}, EdgeCase{2, true, false, false},
                      EdgeCase{3, true, false, true}, EdgeCase{3, false, true, false},
                      EdgeCase{4, false, true, true}, EdgeCase{4, true, false, true},
                      EdgeCase{1, false, true, true}, EdgeCase{0, true, false, true},
                      EdgeCase{1, true, false, false}, EdgeCase{2, true, true, false}));

TEST_F(GpioLinesTest, AStatusBitIsClearedByWritingOne) {
  SPinInterruptInit(kPin, 2, 0);
  DrivePin(kGpio, true);
  ASSERT_TRUE(Pending());
  // Clearing another line leaves this one pending.
  GpioInterruptInit(kGpio + 1, 2, 0);
  SPinClearInterrupt(21);  // GPIO 4/6
  EXPECT_TRUE(Pending());
  SPinClearInterrupt(kPin);
  EXPECT_FALSE(Pending());
}

TEST_F(GpioLinesTest, DrivingAnArmedPinSetsTheDriversEvent) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const DWORD sysintr = SPinInterruptInit(kPin, 2, 0x1B0B0);
  ASSERT_EQ(sysintr, 0x80u + kGpio);
  ASSERT_TRUE(OEM_InterruptInitialize(sysintr, event, nullptr, 0));
  // The line was low while it still had the reset mode (low level), so its
  // status may be pending already, as on the processor: a driver clears it and
  // completes the interrupt before it waits.
  SPinClearInterrupt(kPin);
  OEM_InterruptDone(sysintr);
  WaitForSingleObject(event, 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  DrivePin(kGpio, true);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  // Serviced: the status is cleared and the interrupt re-enabled.
  SPinClearInterrupt(kPin);
  OEM_InterruptDone(sysintr);
  DrivePin(kGpio, false);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a falling edge does not fire";
  DrivePin(kGpio, true);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  CloseHandle(event);
}

// The top bit of a bank is a line like any other: arming it returns its
// interrupt and a rising edge reaches the driver (pin 179 is GPIO 1/31 here).
TEST_F(GpioLinesTest, TheTopBitOfABankArmsAndFires) {
  constexpr DWORD kTopPin = 179;
  const DWORD gpio = SPinGpio(kTopPin);
  ASSERT_EQ(gpio % 32, 31u);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const DWORD sysintr = SPinInterruptInit(kTopPin, 2, 0x1B0B0);
  ASSERT_EQ(sysintr, 0x80u + gpio);
  ASSERT_TRUE(OEM_InterruptInitialize(sysintr, event, nullptr, 0));
  SPinClearInterrupt(kTopPin);
  OEM_InterruptDone(sysintr);
  WaitForSingleObject(event, 0);
  DrivePin(gpio, true);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(GpioInterruptInit(159, 2, 0xFFFFFFFF), 0x80u + 159) << "GPIO 5/31 by number";
  CloseHandle(event);
}

TEST_F(GpioLinesTest, APinDrivenByAnotherProcessReachesTheDriver) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const DWORD sysintr = SPinInterruptInit(kPin, 3, 0);
  ASSERT_TRUE(OEM_InterruptInitialize(sysintr, event, nullptr, 0));
  DrivePin(kGpio, true);
  EXPECT_EQ(kestra_test::RunInChild([] { DrivePin(kGpio, false); }), 0);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  CloseHandle(event);
}

// Bank 3 bits 0 to 15 are pins 111 to 125 (odd) and 110 to 124 (even).
constexpr DWORD kBusPins[] = {111, 113, 115, 117, 119, 121, 123, 125,
                              110, 112, 114, 116, 118, 120, 122, 124};

// Each worker changes only its own lines and checks after each change that
// its line holds what it wrote: a lost update of a neighbour's change shows
// as a wrong bit.
int ChangeOwnLines(const DWORD* pins, std::size_t count, int rounds) {
  int wrong = 0;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < count; ++i) {
      const DWORD level = static_cast<DWORD>((r + i) & 1);
      SPinGpioSet(pins[i], level);
      const std::uint32_t bit = SPinGpio(pins[i]) % 32;
      if ((Peek32(GpioReg(3, kDr)) >> bit & 1) != level) ++wrong;
    }
  }
  return wrong;
}

class ConcurrentBitsTest : public GpioLinesTest {
 protected:
  void SetUp() override {
    GpioLinesTest::SetUp();
    sim::board::SetRecording(false);
    for (DWORD pin : kBusPins) SPinGpioInit(pin, 1, 0);
  }
  void ExpectFinalLevels(int rounds) {
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      if (((rounds - 1 + i) & 1) != 0) expected |= 1u << (SPinGpio(kBusPins[i]) % 32);
    }
    EXPECT_EQ(Peek32(GpioReg(3, kDr)) & 0xFFFF, expected);
  }
};

TEST_F(ConcurrentBitsTest, ThreadsChangingNeighbouringBitsLoseNoUpdate) {
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { wrong += ChangeOwnLines(kBusPins + 2 * t, 2, kRounds); });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  ExpectFinalLevels(kRounds);
}

TEST_F(ConcurrentBitsTest, TwoProcessesChangingNeighbouringBitsLoseNoUpdate) {
  constexpr int kRounds = 3000;
  auto worker = [](int half) {
    return [half] { EXPECT_EQ(ChangeOwnLines(kBusPins + 8 * half, 8, kRounds), 0); };
  };
  const int a = kestra_test::StartChild(worker(0));
  const int b = kestra_test::StartChild(worker(1));
  EXPECT_EQ(kestra_test::WaitChild(a), 0);
  EXPECT_EQ(kestra_test::WaitChild(b), 0);
  ExpectFinalLevels(kRounds);
}

}  // namespace
}  // namespace pads_test
