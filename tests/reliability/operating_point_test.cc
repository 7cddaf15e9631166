// Operating points changed by several processes at once: each change is
// made whole before the next starts, so no moment has the CPU faster than
// its core voltage, and each command finds the point it asked for. A
// process killed in the middle of a change leaves nothing held.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/power_supply.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"
#include "tool_process.h"

extern "C" DWORD WINAPI SetOperatingPoint(DWORD);

namespace {

using kestra_test::RunTool;
using kestra_test::ToolOutcome;

class OperatingPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = kestra_test::TempDirectory("opp");
    board_ = scratch_ + "/board";
    ASSERT_EQ(RunTool({"board", "create", board_, "--variant", "mx6q"}, scratch_).status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }
  ToolOutcome Kestra(const std::vector<std::string>& args, const std::string& scratch) {
    std::vector<std::string> all = {"--board", board_};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, scratch, 120);
  }
  std::string scratch_;
  std::string board_;
};

TEST_F(OperatingPointTest, ChangesOfSeveralProcessesAtOnceEachReachTheirPoint) {
  constexpr int kLoops = 3;
  constexpr int kCalls = 8;
  const char* rates[] = {"996000000", "396000000", "792000000", "24000000"};
  std::vector<std::thread> loops;
  std::vector<std::vector<std::string>> failures(kLoops);
  for (int l = 0; l < kLoops; ++l) {
    const std::string scratch = scratch_ + "/loop" + std::to_string(l);
    std::filesystem::create_directories(scratch);
    loops.emplace_back([&, l, scratch] {
      for (int i = 0; i < kCalls; ++i) {
        const ToolOutcome o = Kestra({"opp", "set", rates[(i + l) % 4]}, scratch);
        if (o.status != 0) failures[l].push_back(o.err);
      }
    });
  }
  for (std::thread& t : loops) t.join();
  for (const auto& f : failures) {
    EXPECT_TRUE(f.empty()) << f.size() << " failed, first: " << f.front();
  }
  // The board's log holds every change, and the guard saw none too fast.
  const ToolOutcome log = Kestra({"power-log", "--violations"}, scratch_);
  EXPECT_EQ(log.status, 0) << log.err;
  EXPECT_NE(log.out.find("guard violations: 0"), std::string::npos) << log.out;
}

// Processes of the library changing the point directly, as applications
// do: the electrical guard never sees the CPU faster than its voltage.
using LibraryOperatingPointTest = kestra_test::FreshBoard;

TEST_F(LibraryOperatingPointTest, ChangesOfSeveralProcessesAtOnceNeverOutrunTheVoltage) {
  constexpr int kProcesses = 4;
  constexpr int kCalls = 12;
  const DWORD rates[] = {996000000, 396000000, 792000000, 24000000};
  std::vector<int> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(kestra_test::StartChild([&, p] {
      for (int i = 0; i < kCalls; ++i) SetOperatingPoint(rates[(i + p) % 4]);
    }));
  }
  for (int pid : children) EXPECT_EQ(kestra_test::WaitChild(pid), 0);
  const auto violations = sim::board::GuardViolations();
  EXPECT_TRUE(violations.empty()) << violations.size() << " moments, first: "
                                  << sim::board::Describe(violations.front());
}

// opp set looks at what its own change did, and leaves what came before in
// the board's log.
TEST_F(OperatingPointTest, AChangeKeepsTheBoardsLog) {
  ASSERT_EQ(Kestra({"opp", "set", "996000000"}, scratch_).status, 0);
  const ToolOutcome first = Kestra({"power-log"}, scratch_);
  ASSERT_EQ(first.status, 0);
  const std::string count = first.out.substr(0, first.out.find('\n'));
  ASSERT_EQ(Kestra({"opp", "set", "396000000"}, scratch_).status, 0);
  const ToolOutcome both = Kestra({"power-log"}, scratch_);
  ASSERT_EQ(both.status, 0);
  // Every line of the first log is in the second, which has more.
  EXPECT_NE(both.out.find(first.out.substr(first.out.find('\n') + 1)), std::string::npos)
      << both.out;
  EXPECT_NE(both.out.substr(0, both.out.find('\n')), count);
}

// A process killed while it held the module for a change leaves it to the
// next caller.
TEST_F(OperatingPointTest, AChangeOfAKilledProcessIsTakenOver) {
  kestra_test::SharedWithChildren<std::atomic<int>> held;
  const int child = kestra_test::StartChild([&] {
    std::string error;
    ASSERT_TRUE(sim::board::Attach(board_, &error)) << error;
    HANDLE m = CreateMutexW(nullptr, FALSE, u"OPERATING_POINT");
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    held->store(1);
    for (;;) ::pause();
  });
  kestra_test::WaitFor(*held.operator->());
  // Another process keeps the mutex open, so that it is found abandoned.
  std::string error;
  ASSERT_TRUE(sim::board::Attach(board_, &error)) << error;
  HANDLE kept = CreateMutexW(nullptr, FALSE, u"OPERATING_POINT");
  ASSERT_NE(kept, nullptr);
  ::kill(child, SIGKILL);
  kestra_test::WaitChild(child);
  const ToolOutcome o = Kestra({"opp", "set", "996000000"}, scratch_);
  EXPECT_EQ(o.status, 0) << o.err;
  CloseHandle(kept);
  sim::board::Detach();
}

}  // namespace
