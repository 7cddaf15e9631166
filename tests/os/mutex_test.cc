// Mutexes as the library's system-wide locks use them ("I2C--SEMAPHORE",
// "ACLINK_CONTROL", ...): recursion, ownership, abandonment and exclusion
// across the processes of one board.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "support/child_process.h"
#include "sync_support.h"

namespace {

using kestra_test::RunInChild;
using kestra_test::StartChild;
using kestra_test::WaitChild;
using sync_test::Handle;
using sync_test::kLong;
using sync_test::SyncTest;
using sync_test::UntilWaiting;

using MutexTest = SyncTest;

// Ownership is counted. Three waits raise the count to 3 and two releases leave 1, so the other
// thread is still shut out until the fourth release call.
TEST_F(MutexTest, OwnerTakesItRecursivelyAndReleasesAsOftenAsItTookIt) {
  Handle m(CreateMutexW(nullptr, FALSE, nullptr));
  ASSERT_NE(m, nullptr);
  // Created with FALSE the mutex has no owner, so even the thread that created it may not release
  // it.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  // Still owned once: another thread neither gets it nor may release it.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    // Clears this thread's last error, so the code checked below must come from the failed release
    // and not from the wait before it.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // WAIT_OBJECT_0 rather than WAIT_ABANDONED shows that the count really reached zero. The thread
  // releases before it ends, so it leaves nothing abandoned.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();
}

TEST_F(MutexTest, InitialOwnershipOnlyWithANewMutex) {
  // Puts an unrelated error in place first. The ERROR_SUCCESS below then shows that creating a new
  // named mutex resets the last error itself.
  SetLastError(ERROR_FILE_NOT_FOUND);
  Handle first(CreateMutexW(nullptr, TRUE, u"ACLINK_CONTROL"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  std::thread([&] {
    // This must run on a second thread: the creating thread already owns the mutex, and a wait
    // there would succeed recursively whatever the handle.
    Handle second(CreateMutexW(nullptr, TRUE, u"ACLINK_CONTROL"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(static_cast<HANDLE>(second), static_cast<HANDLE>(first));
    EXPECT_FALSE(ReleaseMutex(second));  // the open gave no ownership
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  }).join();
  // Both handles name one mutex: taken through one, released through the other.
  Handle again(CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL"));
  // The count goes from 1, given at creation, to 2. Two releases through the other handle bring it
  // to 0, so the third one fails.
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_FALSE(ReleaseMutex(again));
}

TEST_F(MutexTest, NamesAreCaseSensitiveAndUnnamedMutexesAreDistinct) {
  // One mutex of each pair is created owned and the other free. If both names led to one object,
  // the thread below would time out on the free one as well.
  Handle upper(CreateMutexW(nullptr, TRUE, u"TTL_MUTEX"));
  Handle lower(CreateMutexW(nullptr, FALSE, u"ttl_mutex"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Handle a(CreateMutexW(nullptr, TRUE, nullptr));
  Handle b(CreateMutexW(nullptr, FALSE, u""));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The waits need a thread that owns nothing, because the main thread would get its own two
  // mutexes again at once.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(upper, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(lower, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  }).join();
}

TEST_F(MutexTest, AThreadThatEndsOwningItAbandonsItToTheNextWaiter) {
  Handle m(CreateMutexW(nullptr, FALSE, u"TEMPERATURE"));
  // The thread takes the mutex twice and ends without a release, so it dies with a count of 2.
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  }).join();
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // WAIT_ABANDONED still hands over ownership. It only tells the new owner that the last one never
  // released.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  // The waiter owns it once, whatever the dead owner's count was.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  // Abandonment is reported once. After a proper release the next wait gets the plain result
  // again.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(MutexTest, AWaiterBlockedOnAThreadThatEndsGetsItAbandoned) {
  Handle m(CreateMutexW(nullptr, FALSE, nullptr));
  // Keeps the main thread from waiting before the owner holds the mutex; otherwise it could take
  // it free and see WAIT_OBJECT_0.
  std::promise<void> taken;
  std::thread owner([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    taken.set_value();
    // Keeps the owner alive until the main thread is blocked, so the thread's end has to wake a
    // waiter that is already there.
    EXPECT_TRUE(UntilWaiting(m, 1));
  });
  taken.get_future().wait();
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED);
  owner.join();
  EXPECT_TRUE(ReleaseMutex(m));
}

// A child process takes the mutex, by its name or through the handle it
// inherited, and ends without releasing it.
TEST_F(MutexTest, AChildProcessThatEndsOwningItAbandonsIt) {
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "opened by name" : "inherited handle");
    Handle m(CreateMutexW(nullptr, FALSE, u"I2C--SEMAPHORE"));
    EXPECT_EQ(RunInChild([&] {
                if (by_name) {
                  // Asking for ownership has no effect on an existing mutex, hence the wait below.
                  // The handle is a plain HANDLE, neither released nor closed, so the process ends
                  // as owner.
                  HANDLE c = CreateMutexW(nullptr, TRUE, u"I2C--SEMAPHORE");
                  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
                  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
                } else {
                  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
                }
              }),
              0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    // Leaves the mutex free before the next round creates or opens the same name.
    EXPECT_TRUE(ReleaseMutex(m));
  }
}

TEST_F(MutexTest, AWaiterBlockedOnAKilledProcessGetsItAbandoned) {
  Handle m(CreateMutexW(nullptr, FALSE, u"I2C--SEMAPHORE"));
  Handle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const int child = StartChild([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // Signals only once the child owns the mutex; an earlier signal would let the parent take it
    // free. The event has no name and is reached through the inherited handle.
    SetEvent(ready);
    ::pause();
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  // The main thread is about to block, so another one has to kill the child, and only after that
  // wait has begun.
  std::thread killer([&] {
    EXPECT_TRUE(UntilWaiting(m, 1));
    ::kill(child, SIGKILL);
  });
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED);
  killer.join();
  // SIGKILL is 9, so 137 is expected: the child died by the signal and did not return from its
  // pause.
  EXPECT_EQ(WaitChild(child), 128 + SIGKILL);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST_F(MutexTest, AChildProcessBlocksUntilTheParentReleases) {
  // Owned before the child starts, so the child cannot get the mutex first.
  Handle m(CreateMutexW(nullptr, TRUE, u"I2C--SEMAPHORE"));
  Handle released(CreateEventW(nullptr, TRUE, FALSE, u"released"));
  const int child = StartChild([] {
    HANDLE c = CreateMutexW(nullptr, FALSE, u"I2C--SEMAPHORE");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE flag = CreateEventW(nullptr, TRUE, FALSE, u"released");
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(c, kLong), WAIT_OBJECT_0);
    // The parent marked the event just before it released the mutex.
    EXPECT_EQ(GetEventData(flag), 1u);
    EXPECT_TRUE(ReleaseMutex(c));
  });
  // The order matters: wait until the child blocks, mark the event, then release. A child let
  // through too early would not find the mark.
  EXPECT_TRUE(UntilWaiting(m, 1));
  EXPECT_TRUE(SetEventData(released, 1));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitChild(child), 0);
  // Released by the child, not abandoned.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
}

// Two processes with two threads each add to one counter under the mutex,
// with a pause between reading and writing it that invites lost updates.
TEST_F(MutexTest, ExcludesAcrossProcessesAndThreads) {
  constexpr int kRounds = 500;
  // Shared memory mapped before the child starts is one integer for both processes; an ordinary
  // variable would be copied. The volatile makes each access reach memory, while exclusion is left
  // to the mutex.
  auto* counter = static_cast<volatile int*>(
      ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(counter, MAP_FAILED);
  *counter = 0;
  auto work = [&] {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
    auto add = [&] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(WaitForSingleObject(m, kLong), WAIT_OBJECT_0);
        // If two threads both read 7 here, both would write 8 and one addition would be lost.
        const int seen = *counter;
        std::this_thread::yield();
        *counter = seen + 1;
        ASSERT_TRUE(ReleaseMutex(m));
      }
    };
    std::thread other(add);
    add();
    // The second thread uses the same handle, so it has to finish before the handle is closed.
    other.join();
    CloseHandle(m);
  };
  const int child = StartChild(work);
  work();
  // The child's additions are complete only after this wait. Four threads with 500 rounds each
  // must give 2000.
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(*counter, 4 * kRounds);
  ::munmap(const_cast<int*>(counter), sizeof(int));
}

}  // namespace
