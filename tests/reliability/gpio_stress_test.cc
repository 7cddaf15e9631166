// Eight processes with several threads each changing GPIO lines of one bank
// and of different banks, killed at random moments. Every line must end
// where its last completed change left it (or where a change cut short by
// the kill was taking it), and nothing a killed process held may stay held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

extern "C" {
DWORD WINAPI GPIO_Init_Pin(DWORD, DWORD, DWORD, DWORD);
void WINAPI GPIO_Set_Pin(DWORD, DWORD, DWORD);
DWORD WINAPI GPIO_Get_Pin(DWORD, DWORD);
}

namespace {

constexpr int kProcesses = 8;
constexpr int kThreads = 3;
constexpr int kRounds = 4;

std::uint32_t DataRegister(DWORD gpio) {
  return 0x0209C000 + (gpio / 32 - 1) * 0x4000;
}
DWORD LatchOf(DWORD gpio) {
  return sim::board::Peek32(DataRegister(gpio)) >> (gpio % 32) & 1;
}

// What the writers of each line have done, in memory shared across fork: a
// change is marked pending before the call and done once the line shows it.
struct Line {
  std::atomic<std::uint32_t> done;
  std::atomic<std::uint32_t> pending;  // 0x100 | level while a change is under way
};
struct Log {
  Line lines[256];
  std::atomic<std::uint64_t> changes;
};

// Writes random levels to its own lines until killed.
[[noreturn]] void Writer(Log* log, std::vector<DWORD> gpios, unsigned seed) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([log, gpio = gpios[t], seed, t] {
      std::minstd_rand random(seed * 31 + t);
      Line& line = log->lines[gpio];
      for (;;) {
        const std::uint32_t level = random() & 1;
        line.pending.store(0x100 | level);
        // A change that gave up under contention leaves the line as it was:
        // the writer sees that and tries again.
        do {
          GPIO_Set_Pin(0, gpio, level);
        } while (LatchOf(gpio) != level);
        line.done.store(level);
        line.pending.store(0);
        log->changes.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& th : threads) th.join();
  ::_exit(0);
}

class GpioStressTest : public kestra_test::FreshBoard {
 protected:
  void SetUp() override {
    FreshBoard::SetUp();
    sim::board::SetRecording(false);
    log_ = static_cast<Log*>(
        ::mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(log_, MAP_FAILED);
    // Every GPIO line the module routes, by bank, made an output driving low.
    for (DWORD gpio = 32; gpio < 256; ++gpio) {
      if (GPIO_Init_Pin(0, gpio, 1, 0) != 0) banks_[gpio / 32].push_back(gpio);
    }
  }
  void TearDown() override {
    ::munmap(log_, sizeof(Log));
    FreshBoard::TearDown();
  }

  // Runs the writers over kRounds, each round killing them one by one at
  // random moments, then checks every line and that the board's locks are
  // free.
  void Run(const std::vector<std::vector<DWORD>>& lines_of) {
    std::mt19937 random(12345);
    for (int round = 0; round < kRounds; ++round) {
      std::vector<int> children;
      for (int p = 0; p < kProcesses; ++p) {
        children.push_back(kestra_test::StartChild([this, &lines_of, p, round] {
          Writer(log_, lines_of[p], round * kProcesses + p + 1);
        }));
      }
      std::shuffle(children.begin(), children.end(), random);
      for (int pid : children) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      for (const auto& lines : lines_of) {
        for (DWORD gpio : lines) {
          Line& line = log_->lines[gpio];
          const std::uint32_t pending = line.pending.load();
          const DWORD latch = LatchOf(gpio);
          if (pending == 0) {
            EXPECT_EQ(latch, line.done.load()) << "GPIO " << gpio << " round " << round;
          } else {
            EXPECT_TRUE(latch == line.done.load() || latch == (pending & 1))
                << "GPIO " << gpio << " round " << round;
          }
          // A change cut short may or may not have been made: the next
          // round's writer starts from what the line holds.
          log_->lines[gpio].done.store(latch);
          log_->lines[gpio].pending.store(0);
        }
      }
    }
    EXPECT_GT(log_->changes.load(), 0u);
    ExpectNothingHeld(lines_of);
  }

  // A new process can still take the board's model lock and change every
  // line; a lock left held would make it wait for ever.
  void ExpectNothingHeld(const std::vector<std::vector<DWORD>>& lines_of) {
    const int pid = kestra_test::StartChild([&lines_of] {
      sim::board::LockModels();
      sim::board::UnlockModels();
      for (const auto& lines : lines_of) {
        for (DWORD gpio : lines) {
          GPIO_Set_Pin(0, gpio, 1);
          EXPECT_EQ(LatchOf(gpio), 1u) << gpio;
        }
      }
    });
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "a lock stayed held after the writers were killed";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  Log* log_ = nullptr;
  std::map<DWORD, std::vector<DWORD>> banks_;
};

TEST_F(GpioStressTest, KilledWritersOfOneBankLoseNoOtherLinesChange) {
  // The bank with the most lines; each process takes kThreads of them.
  const std::vector<DWORD>* bank = nullptr;
  for (const auto& [number, lines] : banks_) {
    if (bank == nullptr || lines.size() > bank->size()) bank = &lines;
  }
  ASSERT_NE(bank, nullptr);
  ASSERT_GE(bank->size(), static_cast<std::size_t>(kProcesses * kThreads));
  std::vector<std::vector<DWORD>> lines_of(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    lines_of[p].assign(bank->begin() + p * kThreads, bank->begin() + (p + 1) * kThreads);
  }
  Run(lines_of);
}

TEST_F(GpioStressTest, KilledWritersOfDifferentBanksLoseNoOtherLinesChange) {
  std::vector<const std::vector<DWORD>*> banks;
  for (const auto& [number, lines] : banks_) {
    if (lines.size() >= 2 * kThreads) banks.push_back(&lines);
  }
  ASSERT_GE(banks.size(), 4u);
  // Process p works on bank p modulo the banks; two on one bank take
  // different lines of it.
  std::vector<std::vector<DWORD>> lines_of(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    const std::vector<DWORD>& bank = *banks[p % banks.size()];
    const std::size_t first = (p / banks.size()) * kThreads;
    lines_of[p].assign(bank.begin() + first, bank.begin() + first + kThreads);
  }
  Run(lines_of);
}

}  // namespace
