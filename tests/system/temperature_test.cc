// Get_Temperature from the on-chip monitor and from the I2C sensor, against
// the board's temperature, and the "TEMPERATURE" lock between processes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "board/bridge_services.h"
#include "board/faults.h"
#include "board/i2c_bus.h"
#include "board/memory_map.h"
#include "board/temperature.h"
#include "board/trace.h"
#include "frame/kernel_bridge.h"
#include "i2c/i2c.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"
#include "system/system.h"

extern "C" BOOL WINAPI IoWriteU32(DWORD, DWORD);

namespace {

namespace board = sim::board;
using kestra::kNoTemperature;

constexpr DWORD kFuse = 0x021BC000 + 0x4E0;
// The monitor's first register; the helpers below give offsets from it.
constexpr std::uint32_t kSense0 = 0x020C8180;

// Packs the room count into bits 31 to 20, the hot count into bits 19 to 8 and the hot temperature
// into the low byte: 1400, 1000 and 105 give 0x5783E869. Nothing is masked, so a count above 4095
// or a temperature above 255 would spill over.
constexpr DWORD Calibration(DWORD room, DWORD hot, DWORD hot_degrees) {
  return room << 20 | hot << 8 | hot_degrees;
}

class TemperatureTest : public kestra_test::FreshBoard {
 protected:
  // Undoes a test's change of time scale before the board is taken down.
  void TearDown() override {
    board::SetTimeScale(1);
    kestra_test::FreshBoard::TearDown();
  }
  // Writes to the monitor's registers, as offsets from TEMPSENSE0.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> MonitorWrites() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& a : board::RegisterAccesses()) {
      // The subtraction is unsigned, so an address below kSense0 wraps to a huge value and the one
      // comparison checks both ends of the range.
      if (a.kind == board::AccessKind::kWrite && a.physical - kSense0 < 0x20) {
        out.emplace_back(a.physical - kSense0, a.value);
      }
    }
    return out;
  }
  // Counts reads of the first register alone, the one that holds the finished flag and the count.
  static int MonitorReads() {
    int n = 0;
    for (const auto& a : board::RegisterAccesses()) {
      n += a.kind == board::AccessKind::kRead && a.physical == kSense0 ? 1 : 0;
    }
    return n;
  }
};

TEST_F(TemperatureTest, TheMonitorReadsTheBoardTemperatureUnderTheFuseCalibration) {
  struct Case {
    DWORD calibration;
    LONG board;
    LONG expected;
  };
  // The slope is (hot degrees - 25) * 1000 / (room - hot), and a reading is the hot temperature
  // less the slope for each count above hot. With 1400, 1000 and 105 the slope is 80000 / 400 =
  // 200, so 65000 is count 1200: 105000 - 200 * 200. The last case puts 65000 at count 2400, which
  // needs the twelfth bit.
  const Case cases[] = {
      // room 1400, hot 1000 at 105 degrees: 200 thousandths per count.
      {Calibration(1400, 1000, 105), 65000, 65000},
      {Calibration(1400, 1000, 105), 25000, 25000},
      {Calibration(1400, 1000, 105), 105000, 105000},
      {Calibration(1400, 1000, 105), -10000, -10000},
      // 130 thousandths per count (65000 / 500): the count of 50 degrees is
      // 1308, which reads as 90000 - 130 x 308.
      {Calibration(1500, 1000, 90), 50000, 49960},
      // Counts use all twelve bits of their fields.
      {Calibration(2600, 2200, 105), 65000, 65000},
  };
  for (const Case& c : cases) {
    // The calibration changes between cases, so Get_Temperature must read it anew rather than keep
    // an earlier one.
    ASSERT_TRUE(IoWriteU32(kFuse, c.calibration));
    board::SetBoardTemperature(c.board);
    EXPECT_EQ(Get_Temperature(0), c.expected) << c.board;
  }
}

TEST_F(TemperatureTest, AMeasurementIsStartedPolledAndItsFinishedFlagCleared) {
  board::SetBoardTemperature(65000);
  board::ClearRecords();
  EXPECT_EQ(Get_Temperature(0), 65000);
  // Offsets 4 and 8 set and clear bits of the register at offset 0. Bit 0 is cleared first, bit 1
  // then starts the measurement, and the last write clears the finished flag, bit 2.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0x08, 1}, {0x10, 0x8000}, {0x04, 2}, {0x08, 4}};
  EXPECT_EQ(MonitorWrites(), expected);
  EXPECT_EQ(board::Peek32(kSense0) & 4, 0u);
  EXPECT_EQ(board::TempmonMeasurements(), 1u);
}

TEST_F(TemperatureTest, AFinishedMeasurementIsUsedAsItStands) {
  board::SetBoardTemperature(30000);
  board::Poke32(kSense0, 1200u << 8 | 4 | 2);  // FINISHED with the count of 65 degrees
  board::ClearRecords();
  // The board is at 30000, so 65000 can come only from the count poked in above.
  EXPECT_EQ(Get_Temperature(0), 65000);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0x08, 4}};
  EXPECT_EQ(MonitorWrites(), expected);
  EXPECT_EQ(board::TempmonMeasurements(), 0u);
  EXPECT_EQ(board::Peek32(kSense0) & 4, 0u);

  // A slope that is no whole number of thousandths per count (65000 / 300):
  // its whole quotient, 216, is what each count stands for.
  ASSERT_TRUE(IoWriteU32(kFuse, Calibration(1300, 1000, 90)));
  struct Case {
    std::uint32_t count;
    LONG expected;
  };
  // Count 1200 is 200 above the hot count and gives 46800. Count 900 is below it, so the result,
  // 111600, lies above the hot temperature.
  for (const Case& c : {Case{1200, 90000 - 216 * 200}, Case{900, 90000 + 216 * 100}}) {
    // Poked again for each case because a reading clears the finished flag.
    board::Poke32(kSense0, c.count << 8 | 4 | 2);
    EXPECT_EQ(Get_Temperature(0), c.expected) << c.count;
  }
}

TEST_F(TemperatureTest, NoPlausibleTemperatureWithoutAUsableMonitor) {
  // Room and hot counts alike: the calibration gives no slope.
  ASSERT_TRUE(IoWriteU32(kFuse, Calibration(1000, 1000, 105)));
  // Room minus hot is 0 here and would be the divisor of the slope.
  EXPECT_EQ(Get_Temperature(0), kNoTemperature);
  // Puts a usable calibration back, so the failures below come from the faults alone.
  ASSERT_TRUE(IoWriteU32(kFuse, Calibration(1400, 1000, 105)));

  // A monitor that never finishes is given up after a bounded wait.
  board::SetFault(board::kFaultTempmonNeverFinishes, true);
  board::ClearRecords();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get_Temperature(0), kNoTemperature);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // More than two reads show that the flag was polled, and the upper limit holds the number of
  // polls down as well as the time.
  EXPECT_GT(MonitorReads(), 2);
  EXPECT_LE(MonitorReads(), 101);
  board::SetFault(board::kFaultTempmonNeverFinishes, false);

  // A block that cannot be mapped; what was mapped goes back.
  const std::size_t mapped = board::LiveMappings();
  // Each block is refused in turn, so whichever is mapped first, one of the two cases fails with
  // the other already mapped and has to give it back.
  ASSERT_TRUE(board::RefuseMapping("ANALOG", true));
  EXPECT_EQ(Get_Temperature(0), kNoTemperature);
  board::RefuseMapping("ANALOG", false);
  ASSERT_TRUE(board::RefuseMapping("OCOTP", true));
  EXPECT_EQ(Get_Temperature(0), kNoTemperature);
  board::RefuseMapping("OCOTP", false);
  EXPECT_EQ(board::LiveMappings(), mapped);
}

TEST_F(TemperatureTest, OtherSourcesHaveNoSensor) {
  board::ClearI2cTransactions();
  // Every source tried here is neither 0, the monitor, nor 3, the I2C sensor, and must touch
  // neither device.
  for (DWORD source : {1u, 2u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Get_Temperature(source), kNoTemperature) << source;
  }
  EXPECT_TRUE(MonitorWrites().empty());
  EXPECT_EQ(MonitorReads(), 0);
  EXPECT_TRUE(board::I2cTransactions().empty());
}

TEST_F(TemperatureTest, TheI2cSensorReadsInHalfDegrees) {
  struct Case {
    LONG board;
    BYTE high;
    BYTE low;
    LONG expected;
  };
  // The high byte holds whole degrees in two's complement and bit 7 of the low byte adds half a
  // degree: 0x1980 is 25.5 and 0xFF80 is -0.5. 25200 falls between steps and reads as 25000.
  const Case cases[] = {
      {25500, 0x19, 0x80, 25500},
      {-500, 0xFF, 0x80, -500},
      {25200, 0x19, 0x00, 25000},
      {-25000, 0xE7, 0x00, -25000},
      {0, 0x00, 0x00, 0},
      // Beyond its nine bits the sensor reads its last step.
      {150000, 0x7F, 0x80, 127500},
      {-140000, 0x80, 0x00, -128000},
  };
  for (const Case& c : cases) {
    board::SetBoardTemperature(c.board);
    EXPECT_EQ(board::TemperatureRaw(), c.high << 8 | c.low) << c.board;
    board::ClearI2cTransactions();
    EXPECT_EQ(Get_Temperature(3), c.expected) << c.board;
    const auto t = board::I2cTransactions();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].bus, 1);
    // One transaction of two packets: a write of the register number 0, then a read of the two
    // data bytes.
    ASSERT_EQ(t[0].packet_count, 2);
    EXPECT_EQ(t[0].packets[0].address, 0x4E);
    EXPECT_EQ(t[0].packets[0].length, 1);
    EXPECT_EQ(t[0].packets[0].bytes[0], 0);
    EXPECT_EQ(t[0].packets[1].length, 2);
  }
}

TEST_F(TemperatureTest, ASensorOnBusTwoIsFoundAfterBusOneAndNoSensorGivesNoTemperature) {
  board::SetBoardTemperature(41000);
  board::SetFault(board::kFaultTempSensorBus2, true);
  board::ClearI2cTransactions();
  EXPECT_EQ(Get_Temperature(3), 41000);
  auto t = board::I2cTransactions();
  // The failed try on bus 1 is recorded too, which shows the order of the search.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].bus, 1);
  EXPECT_EQ(t[0].ok, 0);
  EXPECT_EQ(t[1].bus, 2);
  EXPECT_EQ(t[1].ok, 1);

  // Set while the bus 2 fault still stands, so neither bus has a sensor to answer.
  board::SetFault(board::kFaultTempSensorAbsent, true);
  EXPECT_EQ(Get_Temperature(3), kNoTemperature);
  board::SetFault(board::kFaultTempSensorAbsent, false);
  board::SetFault(board::kFaultTempSensorBus2, false);
}

// Words shared between the test and its child.
struct Shared {
  // The flags start at zero and WaitFor returns once one is non-zero, so each serves a single
  // hand-over.
  std::atomic<int> child_holds;
  std::atomic<int> child_released;
  std::atomic<int> parent_done;
};

class TemperatureLockTest : public TemperatureTest {
 protected:
  // Whether another process can take the lock at once.
  static bool FreeForOthers() {
    // Asked from a child because a mutex can be taken again by the thread that already owns it, so
    // a try in this process could hide a lock never given back. An abandoned mutex does not return
    // WAIT_OBJECT_0 and counts as not free.
    return kestra_test::RunInChild([] {
             HANDLE m = CreateMutexW(nullptr, FALSE, u"TEMPERATURE");
             if (WaitForSingleObject(m, 0) != WAIT_OBJECT_0) ::_exit(3);
             ReleaseMutex(m);
             CloseHandle(m);
           }) == 0;
  }
  // Built with the fixture, before a test forks, so parent and child see the same words.
  kestra_test::SharedWithChildren<Shared> shared_;
};

TEST_F(TemperatureLockTest, AReadingWaitsForAnotherProcessHoldingTheLock) {
  board::SetBoardTemperature(30500);
  const int child = kestra_test::StartChild([this] {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"TEMPERATURE");
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    shared_->child_holds = 1;
    ::usleep(200000);
    // Set before the release: a reading that waited for the lock must then find it at 1. Set
    // afterwards, it could lose the race with the parent.
    shared_->child_released = 1;
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  });
  // Without this the reading could take the lock before the child does.
  kestra_test::WaitFor(shared_->child_holds);
  EXPECT_EQ(Get_Temperature(3), 30500);
  EXPECT_EQ(shared_->child_released.load(), 1) << "read while the other held the lock";
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(TemperatureLockTest, AHolderThatDiedLeavesTheLockToTheNextReading) {
  board::SetBoardTemperature(30500);
  ASSERT_EQ(kestra_test::RunInChild([] {
              HANDLE m = CreateMutexW(nullptr, FALSE, u"TEMPERATURE");
              EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
              // Ends owning it.
            }),
            0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get_Temperature(0), 30400);  // the monitor's 200-thousandths steps
  // Two seconds is less than the five a reading waits for a held lock, so the abandoned one must
  // have been taken over, not waited out. The 30400 comes from count 1373: 105000 - 373 * 200.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(FreeForOthers()) << "the abandoned lock was not given back";
}

TEST_F(TemperatureLockTest, ALockHeldTooLongDoesNotStopTheReadingNorIsItTakenFromItsHolder) {
  board::SetBoardTemperature(30500);
  board::SetTimeScale(1000);  // the five seconds pass in five milliseconds
  const int child = kestra_test::StartChild([this] {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"TEMPERATURE");
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    shared_->child_holds = 1;
    kestra_test::WaitFor(shared_->parent_done);
    // Only the owner can release a mutex, so success shows the reading did not take it away.
    EXPECT_TRUE(ReleaseMutex(m)) << "the holder lost its lock";
    CloseHandle(m);
  });
  kestra_test::WaitFor(shared_->child_holds);
  EXPECT_EQ(Get_Temperature(3), 30500);
  // Must be checked before parent_done is set, since that lets the child release the lock.
  EXPECT_FALSE(FreeForOthers());
  shared_->parent_done = 1;
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
}

}  // namespace
