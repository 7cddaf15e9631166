// Soft reset and the watchdog, observed through the accesses the watchdog
// saw, what it made of them, and the kernel requests around them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/memory_map.h"
#include "board/power_supply.h"
#include "board/trace.h"
#include "board/watchdog.h"
#include "frame/bridge_records.h"
#include "support/fresh_board.h"
#include "system/system.h"

namespace {

namespace board = sim::board;
using kestra_test::FreshBoard;

struct Access {
  std::uint32_t offset;
  unsigned width;
  std::uint32_t value;
  bool operator==(const Access&) const = default;
};

// The writes the watchdog's block received, in order.
std::vector<Access> WatchdogWrites() {
  std::vector<Access> out;
  for (const board::RegisterAccess& a : board::RegisterAccesses()) {
    if (a.kind != board::AccessKind::kWrite) continue;
    if (a.physical - board::kWatchdogPhysical >= 0x4000) continue;
    out.push_back({a.physical - board::kWatchdogPhysical, a.width, a.value});
  }
  return out;
}

class ResetTest : public FreshBoard {
 protected:
  void TearDown() override {
    board::SetTimeScale(1);
    FreshBoard::TearDown();
  }
};

TEST_F(ResetTest, TheTimeOutCountsWholeHalfSecondsUpToTheLongest) {
  struct Case {
    DWORD microseconds;
    std::uint32_t field;
  };
  const Case cases[] = {{0, 0},           {499999, 0},      {500000, 1},      {1000000, 2},
                        {127499999, 254}, {127500000, 255}, {0xFFFFFFFF, 255}};
  for (const Case& c : cases) {
    board::ClearRecords();
    ResetAfter_us(c.microseconds);
    const std::vector<Access> expected = {
        {0x00, 8, 0x34}, {0x01, 8, c.field}, {0x02, 16, 0x5555}, {0x02, 16, 0xAAAA}};
    EXPECT_EQ(WatchdogWrites(), expected) << c.microseconds;
    const board::WatchdogStatus w = board::Watchdog();
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.timeout_field, c.field) << c.microseconds;
    EXPECT_EQ(w.timeout, (c.field + 1) * 500000ull);
  }
  // Every call was a complete service sequence; the mapping went back.
  EXPECT_EQ(board::Watchdog().services, 7u);
  EXPECT_EQ(board::Watchdog().broken, 0u);
  EXPECT_TRUE(board::Resets().empty());
}

TEST_F(ResetTest, AWatchdogNotArmedAgainInTimeResetsTheModuleAfterItsTimeOut) {
  // Set first: a change of scale moves the board's clock.
  board::SetTimeScale(100);
  ResetAfter_us(10000000);  // 10.5 s
  board::SleepMicroseconds(6000000);
  ResetAfter_us(10000000);  // in time: the count starts again
  board::SleepMicroseconds(6000000);
  EXPECT_TRUE(board::Resets().empty());
  board::SleepMicroseconds(5000000);
  const auto resets = board::Resets();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].cause, board::ResetCause::kWatchdog);
  EXPECT_EQ(resets[0].delay, 10500000u);
  EXPECT_EQ(resets[0].timeout_field, 20u);
  // The module came back with the watchdog off.
  EXPECT_FALSE(board::Watchdog().enabled);
}

TEST_F(ResetTest, SoftResetTellsTheFileSystemsTwiceThenResetsAtOnce) {
  SoftReset(0);
  const auto resets = board::Resets();
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].cause, board::ResetCause::kSoftware);
  EXPECT_EQ(resets[0].delay, 0u);
  const std::vector<Access> expected = {{0x00, 8, 0x24}, {0x01, 8, 0x00}};
  EXPECT_EQ(WatchdogWrites(), expected);
  std::vector<DWORD> codes;
  for (const auto& r : board::DeviceRequests()) codes.push_back(r.code);
  const std::vector<DWORD> expected_codes = {
      kestra::IOCTL_BRIDGE_FS_POWER, kestra::IOCTL_BRIDGE_FS_POWER,
      kestra::IOCTL_BRIDGE_MAP_IO_SPACE, kestra::IOCTL_BRIDGE_UNMAP_IO_SPACE};
  EXPECT_EQ(codes, expected_codes);
  // Only the control register's ten bytes are mapped, and the same go back.
  const auto requests = board::DeviceRequests();
  ASSERT_EQ(requests.size(), 4u);
  kestra::BridgeMapIoSpace map;
  std::memcpy(&map, requests[2].input, sizeof map);
  EXPECT_EQ(map.physical_low, board::kWatchdogPhysical);
  EXPECT_EQ(map.size, 10u);
  kestra::BridgeUnmapIoSpace unmap;
  std::memcpy(&unmap, requests[3].input, sizeof unmap);
  EXPECT_EQ(unmap.size, 10u);
  for (const auto& e : board::PowerEvents()) {
    EXPECT_NE(e.kind, board::PowerEventKind::kCleanReboot) << "a clean boot was asked for";
  }
}

TEST_F(ResetTest, ACleanSoftResetSetsTheFlagBeforeTheNotifications) {
  board::ClearPowerEvents();
  Set_SoftReset(1);
  const std::uint64_t end = board::NowMicroseconds();
  int flags = 0;
  for (const auto& e : board::PowerEvents()) {
    if (e.kind != board::PowerEventKind::kCleanReboot) continue;
    ++flags;
    // Set before the first notification: the 100 ms between the two lie
    // between the flag and the reset.
    EXPECT_GE(end - e.micros, 100000u);
  }
  EXPECT_EQ(flags, 1);
  ASSERT_EQ(board::Resets().size(), 1u);
}

TEST_F(ResetTest, AWatchdogThatCannotBeMappedIsLeftAloneButTheFileSystemsAreTold) {
  ASSERT_TRUE(board::RefuseMapping("WDOG1", true));
  SoftReset(0);
  Trigger_Watchdog(1000000);
  EXPECT_TRUE(WatchdogWrites().empty());
  EXPECT_TRUE(board::Resets().empty());
  int notifications = 0;
  for (const auto& r : board::DeviceRequests()) {
    notifications += r.code == kestra::IOCTL_BRIDGE_FS_POWER ? 1 : 0;
  }
  EXPECT_EQ(notifications, 2);
}

}  // namespace
