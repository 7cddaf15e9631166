// SetOperatingPoint between two operating points (396 and 792 MHz: PLL1
// stays, the divider and all four rails change), beside the settling waits
// it prescribes itself: two 25 ms waits per change. The board's time scale
// makes a simulated 25 ms last 25 ms / kTimeScale; the second benchmark
// sleeps exactly those waits through the same platform call, so the
// difference of the two is what the library adds beyond its waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_board.h"
#include "board/board.h"
#include "board/trace.h"
#include "platform/ce_types.h"
#include "platform/coredll.h"

extern "C" {
DWORD WINAPI SetOperatingPoint(DWORD rate);
}

namespace {

constexpr std::uint32_t kTimeScale = 100;
constexpr DWORD kSettleMs = 25;
constexpr DWORD kWaitsPerChange = 2;
constexpr DWORD kLow = 396000000;
constexpr DWORD kHigh = 792000000;

// One booted board for the whole program, with the library attached and
// the regulators already out of bypass.
struct Board {
  Board() {
    sim::board::SetTimeScale(kTimeScale);
    SetOperatingPoint(kHigh);
  }
  kestra_bench::AttachedLibrary board_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void SetCounters(benchmark::State& state) {
  // The prescribed waits of one change in real time at the board's scale.
  state.counters["waits_us"] = 1000.0 * kSettleMs * kWaitsPerChange / kTimeScale;
  state.counters["time_scale"] = kTimeScale;
}

void BM_SetOperatingPoint(benchmark::State& state) {
  TheBoard();
  bool high = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetOperatingPoint(high ? kHigh : kLow));
    high = !high;
  }
  SetCounters(state);
}
BENCHMARK(BM_SetOperatingPoint)->Unit(benchmark::kMicrosecond);

// The same waits as the board sleeps them: the floor of a change.
void BM_SettlingWaitsAlone(benchmark::State& state) {
  TheBoard();
  for (auto _ : state) {
    for (DWORD i = 0; i < kWaitsPerChange; ++i) Sleep(kSettleMs);
  }
  SetCounters(state);
}
BENCHMARK(BM_SettlingWaitsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
