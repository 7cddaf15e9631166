// The TTL port through its exports, observed at the port's register and
// pins, and its "TTL_MUTEX" between processes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/bridge_services.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "board/ttl_port.h"
#include "frame/bridge_records.h"
#include "platform/coredll.h"
#include "ports/ports.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

namespace board = sim::board;

// Exercises the TTL port calls in process and checks them against the board's records of mapping
// requests and register writes. The library keeps its mapping, its output copy and its lock
// between calls, and a call on a closed port opens it first, so a zero write leads the expected
// lists. The second argument of the set, clear and get calls skips the lock when it is 1. The
// fixture closes the port after every test, and the mutex tests below build on it with child
// processes that compete for the lock.
class TtlPortTest : public kestra_test::FreshBoard {
 protected:
  void TearDown() override {
    // The mapping is process-wide state: never left into a board that goes.
    Close_TTLPort();
    board::SetTimeScale(1);
    kestra_test::FreshBoard::TearDown();
  }
  // The 16-bit values written to the port register, in order.
  static std::vector<std::uint32_t> PortWrites(std::uint32_t physical = board::kTtlPortPhysical) {
    std::vector<std::uint32_t> out;
    for (const auto& a : board::RegisterAccesses()) {
      // Only 16-bit writes at the given address count, so reads and accesses of other widths never
      // show up in the expected lists.
      if (a.kind == board::AccessKind::kWrite && a.physical == physical && a.width == 16) {
        out.push_back(a.value);
      }
    }
    return out;
  }
  static std::vector<kestra::BridgeMapIoSpace> Mappings() {
    std::vector<kestra::BridgeMapIoSpace> out;
    for (const auto& r : board::DeviceRequests()) {
      if (r.code != kestra::IOCTL_BRIDGE_MAP_IO_SPACE) continue;
      kestra::BridgeMapIoSpace m;
      // The request input is raw bytes, so it is copied into a record before its fields are read.
      std::memcpy(&m, r.input, sizeof m);
      out.push_back(m);
    }
    return out;
  }
};

TEST_F(TtlPortTest, OpeningMapsTheDefaultAddressAndClearsTheOutputs) {
  board::DriveTtlPins(0x0000, 0x0000);
  EXPECT_EQ(Open_TTLPort(0), 1);
  const auto maps = Mappings();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].physical_low, 0x0A800000u);
  EXPECT_EQ(maps[0].size, 4096u);
  EXPECT_EQ(maps[0].cached, 0);
  EXPECT_EQ(PortWrites(), std::vector<std::uint32_t>{0});
  // A second open maps nothing more and clears again.
  EXPECT_EQ(Set_TTLPort(0x00FF, 0), 1);
  EXPECT_EQ(Open_TTLPort(0), 1);
  EXPECT_EQ(Mappings().size(), 1u);
  EXPECT_EQ(board::TtlOutputs(), 0);
  EXPECT_EQ(Get_TTLOutPort(0, 0), 0u);
}

TEST_F(TtlPortTest, WritesKeepTheWholeValueAndTheRegisterItsLowHalf) {
  EXPECT_EQ(Set_TTLPort(0x12345, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x2345);
  EXPECT_EQ(Get_TTLOutPort(0xDEAD, 0), 0x12345u);
  EXPECT_EQ(Set_TTLPort(0x0100, 0), 1);
  EXPECT_EQ(Set_TTLPortBit(0x0005, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0105);
  EXPECT_EQ(Clr_TTLPortBit(0x0100, 1), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0005);
  // Bits set stay set, bits clear stay clear.
  EXPECT_EQ(Set_TTLPortBit(0x0104, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0105);
  EXPECT_EQ(Clr_TTLPortBit(0x0011, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0104);
  // The implicit open cleared the port first.
  const std::vector<std::uint32_t> expected = {0, 0x2345, 0x0100, 0x0105, 0x0005, 0x0105, 0x0104};
  EXPECT_EQ(PortWrites(), expected);
}

TEST_F(TtlPortTest, ReadsGiveThePinsAndAReopenAfterCloseClearsFirst) {
  const std::size_t before = board::LiveMappings();
  EXPECT_EQ(Set_TTLPort(0x00F0, 0), 1);
  board::DriveTtlPins(0xA000, 0xF000);
  // Pins 12 to 15 are driven from outside to 0xA, and the others show the outputs: 0xA000 |
  // 0x00F0.
  EXPECT_EQ(Get_TTLPort(0, 0), 0xA0F0u);
  EXPECT_EQ(Close_TTLPort(), 1);
  EXPECT_EQ(board::LiveMappings(), before);
  // Dropping the records here lets the checks below see only what the reopen does.
  board::ClearRecords();
  // The read reopens the port by itself. The clear removes 0x00F0, so only the driven pins remain.
  EXPECT_EQ(Get_TTLPort(0, 1), 0xA000u);
  EXPECT_EQ(PortWrites(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(Mappings().size(), 1u);
  // The output copy survives a close until the reopen clears it.
  EXPECT_EQ(Get_TTLOutPort(0, 0), 0u);
}

TEST_F(TtlPortTest, TheRegistryMovesThePort) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const DWORD base = 0x0B000000;
  // The value must be in place before the first port call, because the address is used when the
  // port is mapped.
  ASSERT_EQ(RegSetValueExW(key, u"TTLIOBase", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&base),
                           sizeof base),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Set_TTLPort(0x0042, 0), 1);
  const auto maps = Mappings();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].physical_low, 0x0B000000u);
  // The peek reads 32 bits and the port is 16 bits wide, so the upper half is masked off.
  EXPECT_EQ(board::Peek32(0x0B000000) & 0xFFFF, 0x0042u);
}

TEST_F(TtlPortTest, APortThatCannotBeMappedGivesZeroEverywhere) {
  ASSERT_TRUE(board::RefuseMapping("TTL", true));
  EXPECT_EQ(Open_TTLPort(0), 0);
  EXPECT_EQ(Set_TTLPort(1, 0), 0);
  EXPECT_EQ(Set_TTLPortBit(1, 1), 0);
  EXPECT_EQ(Clr_TTLPortBit(1, 0), 0);
  EXPECT_EQ(Get_TTLPort(0, 0), 0u);
  EXPECT_EQ(Get_TTLOutPort(0, 0), 0u);
  // Closing succeeds even though no open ever did.
  EXPECT_EQ(Close_TTLPort(), 1);
  EXPECT_TRUE(PortWrites().empty());
  board::RefuseMapping("TTL", false);
}

// The port lock cannot be made: its name belongs to an object of the
// other kind, or the kernel's object table is full. The open reports it and
// leaves the port mapped; a write that wants the lock tries to make it again
// and, without it, leaves the port as it is; one that skips the lock writes.
TEST_F(TtlPortTest, WithoutThePortLockOnlyWritesThatSkipItGoAhead) {
  struct Case {
    const char* what;
    DWORD error;
    std::function<std::vector<HANDLE>()> take;
  };
  const Case cases[] = {
      {"name taken", ERROR_INVALID_HANDLE,
       [] { return std::vector<HANDLE>{CreateEventW(nullptr, TRUE, FALSE, u"TTL_MUTEX")}; }},
      {"table full", ERROR_OUTOFMEMORY,
       [] {
         std::vector<HANDLE> taken;
         for (int i = 0; i < 4096; ++i) {
           HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
           if (h == nullptr) break;
           taken.push_back(h);
         }
         return taken;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board::ClearRecords();
    std::vector<HANDLE> taken = c.take();
    ASSERT_FALSE(taken.empty());
    ASSERT_NE(taken.front(), nullptr);
    EXPECT_EQ(Open_TTLPort(0), 0);
    EXPECT_EQ(PortWrites(), std::vector<std::uint32_t>{0}) << "the port was not opened and cleared";
    std::ifstream log(dir() + "/debug.log");
    std::stringstream text;
    text << log.rdbuf();
    const std::string line = "Error " + std::to_string(c.error) + " in TTL CreateMutex\r\n";
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
    EXPECT_EQ(Set_TTLPort(0x0003, 0), 0);
    EXPECT_EQ(Set_TTLPortBit(0x0010, 0), 0);
    EXPECT_EQ(Clr_TTLPortBit(0x0001, 0), 0);
    EXPECT_EQ(PortWrites(), std::vector<std::uint32_t>{0}) << "written without the lock";
    EXPECT_EQ(Get_TTLOutPort(0, 0), 0u);
    EXPECT_EQ(Set_TTLPort(0x0005, 1), 1);
    EXPECT_EQ(board::TtlOutputs(), 0x0005);
    // Once the lock can be made, the next write makes it and writes under it.
    for (HANDLE h : taken) CloseHandle(h);
    EXPECT_EQ(Set_TTLPortBit(0x0100, 0), 1);
    EXPECT_EQ(board::TtlOutputs(), 0x0105);
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"TTL_MUTEX");
    EXPECT_EQ(other, nullptr) << "no port mutex holds the name";
    if (other != nullptr) CloseHandle(other);
    Close_TTLPort();
  }
}

// Flags exchanged between a test and its child process: the child sets the first two, the test
// sets the last.
struct Shared {
  std::atomic<int> child_holds;
  std::atomic<int> child_released;
  std::atomic<int> parent_done;
};

class TtlMutexTest : public TtlPortTest {
 protected:
  // Asks from another process because a mutex is recursive for the thread that owns it, so a
  // leaked lock would look free from here. An abandoned mutex also counts as not free, since that
  // wait does not return WAIT_OBJECT_0.
  static bool FreeForOthers() {
    return kestra_test::RunInChild([] {
             HANDLE m = CreateMutexW(nullptr, FALSE, u"TTL_MUTEX");
             if (WaitForSingleObject(m, 0) != WAIT_OBJECT_0) ::_exit(3);
             ReleaseMutex(m);
             CloseHandle(m);
           }) == 0;
  }
  // A child that takes "TTL_MUTEX" and keeps it until told, or for hold_us.
  int StartHolder(useconds_t hold_us) {
    return kestra_test::StartChild([this, hold_us] {
      HANDLE m = CreateMutexW(nullptr, FALSE, u"TTL_MUTEX");
      EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
      // Set only once the mutex is owned, so a test that has seen it knows its next write meets a
      // held lock.
      shared_->child_holds = 1;
      if (hold_us != 0) {
        ::usleep(hold_us);
      } else {
        kestra_test::WaitFor(shared_->parent_done);
      }
      // Set before the release, not after: otherwise a waiting writer could take the lock and
      // finish while the flag still read 0.
      shared_->child_released = 1;
      EXPECT_TRUE(ReleaseMutex(m)) << "the holder lost its lock";
      CloseHandle(m);
    });
  }
  kestra_test::SharedWithChildren<Shared> shared_;
};

TEST_F(TtlMutexTest, AWriteWaitsForAnotherProcessHoldingThePortLock) {
  ASSERT_EQ(Open_TTLPort(0), 1);
  // The hold of 200 ms stays below the one-second wait of a write, so the write gets the lock
  // rather than timing out.
  const int child = StartHolder(200000);
  kestra_test::WaitFor(shared_->child_holds);
  EXPECT_EQ(Set_TTLPortBit(0x8000, 0), 1);
  EXPECT_EQ(shared_->child_released.load(), 1) << "wrote while the other held the lock";
  EXPECT_EQ(board::TtlOutputs(), 0x8000);
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(TtlMutexTest, SkippingTheLockWritesAtOnceAndCreatesNoMutex) {
  const int child = StartHolder(0);
  kestra_test::WaitFor(shared_->child_holds);
  EXPECT_EQ(Set_TTLPort(0x0011, 1), 1);
  EXPECT_EQ(shared_->child_released.load(), 0);
  EXPECT_EQ(board::TtlOutputs(), 0x0011);
  // A port opened without the lock writes without it even when asked for it.
  EXPECT_EQ(Set_TTLPortBit(0x0100, 0), 1);
  EXPECT_EQ(shared_->child_released.load(), 0);
  EXPECT_EQ(board::TtlOutputs(), 0x0111);
  // This holder has no time limit, so waiting for the child before setting the flag would never
  // end.
  shared_->parent_done = 1;
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
}

TEST_F(TtlMutexTest, AHolderThatDiedLeavesTheLockToTheNextWrite) {
  ASSERT_EQ(Open_TTLPort(0), 1);
  // The child exits while owning the mutex. The next waiter is told that it was abandoned but owns
  // it nonetheless, and so has to release it.
  ASSERT_EQ(kestra_test::RunInChild([] {
              HANDLE m = CreateMutexW(nullptr, FALSE, u"TTL_MUTEX");
              EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
            }),
            0);
  EXPECT_EQ(Set_TTLPort(0x0707, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0707);
  EXPECT_TRUE(FreeForOthers()) << "the abandoned lock was not given back";
}

TEST_F(TtlMutexTest, AWaitThatTimesOutWritesAndLeavesTheLockWithItsHolder) {
  ASSERT_EQ(Open_TTLPort(0), 1);
  const int child = StartHolder(0);
  kestra_test::WaitFor(shared_->child_holds);
  board::SetTimeScale(100);  // the second's wait passes in ten milliseconds
  EXPECT_EQ(Set_TTLPort(0x0F0F, 0), 1);
  EXPECT_EQ(board::TtlOutputs(), 0x0F0F);
  // A wait that timed out gives no ownership, so the write must not release the mutex, and the
  // child still holds it.
  EXPECT_FALSE(FreeForOthers());
  shared_->parent_done = 1;
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
}

}  // namespace
