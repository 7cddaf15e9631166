// Many processes of one board at once: each opens the drivers' named
// mutexes and keeps them, as a running application does. Every one of them
// gets the same mutex, and the mutex excludes all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "board/board.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

using kestra_test::SharedWithChildren;
using kestra_test::StartChild;
using kestra_test::WaitChild;

// Well beyond the few dozen applications a module runs at once.
constexpr int kProcesses = 100;
constexpr int kRoundsEach = 20;

struct Shared {
  std::atomic<int> opened;
  std::atomic<int> failed;
  std::atomic<int> go;
  std::atomic<int> inside;   // holders of the mutex right now
  std::atomic<int> overlap;  // moments two processes held it at once
  std::atomic<int> rounds;
};

TEST(ManyProcessesTest, EveryProcessOfTheBoardGetsTheNamedMutexAndIsExcluded) {
  kestra_test::ScopedBoard board;
  SharedWithChildren<Shared> shared;
  std::vector<int> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(StartChild([&] {
      HANDLE m = CreateMutexW(nullptr, FALSE, u"TTL_MUTEX");
      if (m == nullptr) {
        ++shared->failed;
        ++shared->opened;
        return;
      }
      ++shared->opened;
      // Every process holds its handle before any takes the mutex, so that
      // all of them hold the object at once.
      kestra_test::WaitFor(shared->go);
      for (int r = 0; r < kRoundsEach; ++r) {
        const DWORD w = WaitForSingleObject(m, 60000);
        ASSERT_EQ(w, WAIT_OBJECT_0);
        if (shared->inside.fetch_add(1) != 0) ++shared->overlap;
        ++shared->rounds;
        shared->inside.fetch_sub(1);
        ReleaseMutex(m);
      }
      CloseHandle(m);
    }));
  }
  while (shared->opened.load() < kProcesses) ::usleep(1000);
  shared->go = 1;
  for (int pid : children) EXPECT_EQ(WaitChild(pid), 0);
  EXPECT_EQ(shared->failed.load(), 0);
  EXPECT_EQ(shared->overlap.load(), 0);
  EXPECT_EQ(shared->rounds.load(), kProcesses * kRoundsEach);
}

}  // namespace
