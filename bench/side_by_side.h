// A call and its baseline measured in the same run, in alternating batches,
// so that a change in the machine's load falls on both alike. The benchmark
// reports the median time per call of each batch kind ("call_ns",
// "base_ns") and their quotient ("ratio"), which bench/run reads.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "bench_board.h"
#include "board/board.h"

namespace kestra_bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

inline void SetFigures(benchmark::State& state, double call_ns, double base_ns) {
  state.counters["call_ns"] = call_ns;
  state.counters["base_ns"] = base_ns;
  state.counters["ratio"] = base_ns > 0 ? call_ns / base_ns : 0;
}

// Reports per-call figures of two series of batch times (ns per batch).
inline void Report(benchmark::State& state, const std::vector<double>& call,
                   const std::vector<double>& base, int batch) {
  SetFigures(state, Median(call) / batch, Median(base) / batch);
}

// The same with the fastest batch of each kind: for work long enough that
// a batch is one call, where the machine's load shows as slow outliers.
inline void ReportFastest(benchmark::State& state, const std::vector<double>& call,
                          const std::vector<double>& base, int batch) {
  auto fastest = [](const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
  };
  SetFigures(state, fastest(call) / batch, fastest(base) / batch);
}

template <class Call, class Base>
void SideBySide(benchmark::State& state, int batch, Call call, Base base) {
  std::vector<double> call_times, base_times;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) call();
    call_times.push_back(NanosecondsSince(start));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) base();
    base_times.push_back(NanosecondsSince(start));
  }
  Report(state, call_times, base_times, batch);
}

// Other processes of the same board (forked from this one) that make calls of
// their own while Busy(true): the crowd a call meets on a busy module. Each
// runs work(i) (i from 1 to n) over and over. While not busy they keep their
// processors just as busy without touching the board: a machine whose
// cores share their resources (a virtual machine's do) runs a call slower
// beside any busy process, and that is not the board's doing.
class Crowd {
 public:
  Crowd(int n, const std::function<void(int)>& work) {
    void* p =
        ::mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    flags_ = static_cast<Flags*>(p);
    for (int i = 1; i <= n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        while (!flags_->stop.load()) {
          if (flags_->busy.load()) {
            for (int k = 0; k < 100; ++k) work(i);
          } else {
            Idle();
          }
        }
        ::_exit(0);
      }
      children_.push_back(pid);
    }
  }
  ~Crowd() {
    flags_->stop = true;
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
    ::munmap(flags_, sizeof(Flags));
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;
  void Busy(bool on) {
    flags_->busy = on;
    ::usleep(2000);  // the others are under way
  }

 private:
  // About as long as a hundred calls, in arithmetic alone.
  static void Idle() {
    volatile unsigned spin = 0;
    for (int k = 0; k < 2000; ++k) spin = spin + 1;
  }

  struct Flags {
    std::atomic<bool> busy;
    std::atomic<bool> stop;
  };
  Flags* flags_ = nullptr;
  std::vector<pid_t> children_;
};

// A call measured in batches with the crowd busy and idle in turn: call_ns
// with the crowd working on the board, base_ns with it busy elsewhere.
template <class Call>
void InACrowd(benchmark::State& state, Crowd& crowd, int batch, Call call) {
  std::vector<double> busy, alone;
  for (auto _ : state) {
    crowd.Busy(false);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) call();
    alone.push_back(NanosecondsSince(start));
    crowd.Busy(true);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) call();
    busy.push_back(NanosecondsSince(start));
  }
  crowd.Busy(false);
  Report(state, busy, alone, batch);
}

}  // namespace kestra_bench
