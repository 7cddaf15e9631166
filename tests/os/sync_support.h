// What the synchronisation tests share: a bare board per test, handles that
// close themselves, and a way to know that a waiter is blocked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/sync_api.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

namespace sync_test {

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator HANDLE() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_;
};

class SyncTest : public ::testing::Test {
 protected:
  kestra_test::ScopedBoard board_;
};

// Waits (in real time, at most ten seconds) until n threads of the board
// wait on the object.
inline bool UntilWaiting(HANDLE object, std::uint32_t n) {
  for (int i = 0; i < 10000; ++i) {
    if (sim::os::WaitingThreads(object) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A generous bound for a wait that must end: twenty simulated seconds.
constexpr DWORD kLong = 20000;

}  // namespace sync_test
