// The cross-process lock "I2C--SEMAPHORE" between processes of one board.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "i2c_fixture.h"
#include "platform/coredll.h"
#include "support/child_process.h"

namespace {

using kestra_test::I2cTest;
using kestra_test::RunInChild;
using kestra_test::StartChild;
using kestra_test::WaitChild;

// Words shared between the test and its child processes.
struct Shared {
  std::atomic<int> child_holds;
  std::atomic<int> parent_released;
  std::atomic<int> child_may_go;
};

class LockTest : public I2cTest {
 protected:
  kestra_test::SharedWithChildren<Shared> shared_;
};

TEST_F(LockTest, ALockHeldInOneProcessHoldsOffTheOthersUntilReleased) {
  ASSERT_EQ(I2C_Lock(), 1u);
  const int child = StartChild([this] {
    EXPECT_EQ(I2C_Lock(), 1u);
    EXPECT_EQ(shared_->parent_released.load(), 1) << "got the lock while the other held it";
    EXPECT_EQ(I2C_UnLock(), 1u);
  });
  ::usleep(100000);
  shared_->parent_released = 1;
  EXPECT_EQ(I2C_UnLock(), 1u);
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(LockTest, ALockNotFreedInTenSecondsIsReported) {
  I2C_Init();
  const int child = StartChild([this] {
    EXPECT_EQ(I2C_Lock(), 1u);
    shared_->child_holds = 1;
    kestra_test::WaitFor(shared_->child_may_go);
    EXPECT_EQ(I2C_UnLock(), 1u);
  });
  kestra_test::WaitFor(shared_->child_holds);
  sim::board::SetTimeScale(1000);  // ten simulated seconds pass in ten milliseconds
  EXPECT_EQ(I2C_Lock(), 0u);
  // The bus switch goes on without the lock and leaves the other's lock alone.
  EXPECT_EQ(I2C_SetPort(1), 2);
  EXPECT_EQ(I2C_SetPort(2), 1);
  EXPECT_EQ(I2C_Lock(), 0u);
  // With locking off the lock is not waited for.
  I2C_UseSemaphore(0);
  EXPECT_EQ(I2C_Lock(), 1u);
  I2C_UseSemaphore(1);
  shared_->child_may_go = 1;
  EXPECT_EQ(WaitChild(child), 0);
  sim::board::SetTimeScale(1);
  EXPECT_EQ(I2C_Lock(), 1u);
  I2C_UnLock();
}

// Other components of the system take the same named mutex without the
// library; a caller waits ten seconds for them before giving up.
TEST_F(LockTest, ATakerOfTheNamedMutexOutsideTheLibraryHoldsOffTheLockForTenSeconds) {
  I2C_Init();
  const int child = StartChild([this] {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"I2C--SEMAPHORE");
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    shared_->child_holds = 1;
    kestra_test::WaitFor(shared_->child_may_go);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  kestra_test::WaitFor(shared_->child_holds);
  sim::board::SetTimeScale(100);
  const std::uint64_t start = sim::board::NowMicroseconds();
  EXPECT_EQ(I2C_Lock(), 0u);
  const std::uint64_t waited = sim::board::NowMicroseconds() - start;
  EXPECT_GE(waited, 10000000u);
  EXPECT_LT(waited, 60000000u);
  shared_->child_may_go = 1;
  EXPECT_EQ(WaitChild(child), 0);
  sim::board::SetTimeScale(1);
  EXPECT_EQ(I2C_Lock(), 1u);
  I2C_UnLock();
}

TEST_F(LockTest, AnOwnerThatDiesLeavesTheLockToTheNextCaller) {
  I2C_Init();
  EXPECT_EQ(RunInChild([] { EXPECT_EQ(I2C_Lock(), 1u); }), 0);  // exits holding it
  EXPECT_EQ(I2C_Lock(), 1u);
  EXPECT_EQ(I2C_UnLock(), 1u);
  // Released properly now: another process gets it at once.
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(RunInChild([] {
              EXPECT_EQ(I2C_Lock(), 1u);
              I2C_UnLock();
            }),
            0);
}

TEST_F(LockTest, TheHolderMaySwitchBusesAndStillHoldsTheLock) {
  ASSERT_EQ(I2C_Lock(), 1u);
  EXPECT_EQ(I2C_SetPort(1), 2);
  EXPECT_EQ(I2C_SetFrequency(400000), 1);
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(RunInChild([] { EXPECT_EQ(I2C_Lock(), 0u); }), 0);
  I2C_UnLock();
  EXPECT_EQ(RunInChild([] {
              EXPECT_EQ(I2C_Lock(), 1u);
              I2C_UnLock();
            }),
            0);
}

TEST_F(LockTest, TheLockIsSharedByProcessesThatStartedTheirOwnSessions) {
  // A child that starts its own session (not one inherited from this one).
  I2C_Free();
  const int child = StartChild([this] {
    EXPECT_EQ(I2C_Lock(), 1u);
    shared_->child_holds = 1;
    kestra_test::WaitFor(shared_->child_may_go);
    I2C_UnLock();
  });
  kestra_test::WaitFor(shared_->child_holds);
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(I2C_Lock(), 0u);
  shared_->child_may_go = 1;
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(I2C_Lock(), 1u);
  I2C_UnLock();
}

}  // namespace
