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

// Reports per-call figures of two series of batch times (ns per batch).
inline void Report(benchmark::State& state, const std::vector<double>& call,
                   const std::vector<double>& base, int batch) {
  const double call_ns = Median(call) / batch;
  const double base_ns = Median(base) / batch;
  state.counters["call_ns"] = call_ns;
  state.counters["base_ns"] = base_ns;
  state.counters["ratio"] = base_ns > 0 ? call_ns / base_ns : 0;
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

// A board of its own, created (and attached) for the program and removed
// when it ends.
class BenchBoard {
 public:
  BenchBoard() {
    std::string dir = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
    std::string error;
    if (::mkdtemp(dir.data()) == nullptr || !sim::board::Create(dir, {}, "", &error) ||
        !sim::board::Attach(dir, &error)) {
      std::fprintf(stderr, "bench: no board: %s\n", error.c_str());
      std::exit(1);
    }
    dir_ = dir;
  }
  ~BenchBoard() {
    sim::board::Detach();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchBoard(const BenchBoard&) = delete;
  BenchBoard& operator=(const BenchBoard&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace kestra_bench
