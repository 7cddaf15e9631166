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

#include "board/board.h"
#include "board/trace.h"
#include "platform/ce_types.h"
#include "platform/coredll.h"

extern "C" {
BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);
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
    std::string pattern = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    std::string error;
    if (!sim::board::Create(dir, {}, "", &error) || !sim::board::Attach(dir, &error)) {
      std::fprintf(stderr, "power_bench: %s\n", error.c_str());
      std::exit(2);
    }
    KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
    sim::board::SetRecording(false);
    sim::board::SetTimeScale(kTimeScale);
    SetOperatingPoint(kHigh);
  }
  ~Board() {
    KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr);
    sim::board::Detach();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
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
