// A board in heavy use by short-lived processes, none killed: every one
// takes the model lock and ends right after letting it go. A process that
// attaches meanwhile finds the lock held, free or just let go, and must
// never take the board for a damaged one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

constexpr int kChurners = 32;
constexpr int kAttaches = 10000;

struct Shared {
  std::atomic<int> stop;
};

// Processes one after another that attach, hold the model lock a moment
// and end, until told to stop.
[[noreturn]] void Churn(const std::string& dir, Shared* shared) {
  while (shared->stop.load() == 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string error;
      if (!sim::board::Attach(dir, &error)) ::_exit(3);
      sim::board::LockModels();
      sim::board::UnlockModels();
      ::_exit(0);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
  ::_exit(0);
}

TEST(BoardInUseTest, AttachingNeverTakesALockJustLetGoForDamage) {
  const std::string dir = kestra_test::TempDirectory("in-use") + "/board";
  std::string error;
  ASSERT_TRUE(sim::board::Create(dir, {}, "", &error)) << error;
  sim::board::Detach();
  kestra_test::SharedWithChildren<Shared> shared;
  std::vector<pid_t> churners;
  for (int i = 0; i < kChurners; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) Churn(dir, shared.operator->());
    churners.push_back(pid);
  }
  int refused = 0;
  std::string first_error;
  for (int i = 0; i < kAttaches; ++i) {
    if (!sim::board::Attach(dir, &error)) {
      if (refused++ == 0) first_error = error;
    }
    sim::board::Detach();
  }
  shared->stop = 1;
  for (pid_t pid : churners) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(refused, 0) << first_error;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path(), ec);
}

}  // namespace
