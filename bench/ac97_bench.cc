// The library's cost of a codec register read (ReadAC97) and of one ADC
// sample (ADC_Sample of an auxiliary input, under the link lock) beside the
// simulated codec's own latency, on a board whose clock runs 1000 times fast:
// the codec's two AC97 frames (42 µs) and a sample's prescribed sleeps (two
// conversions of at least 1 ms) then pass in well under a microsecond of
// real time each, so the real time per operation is what the library and the
// simulated accesses add. Each row carries, as counters, the simulated time
// an operation took and the codec's latency in simulated microseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ac97/ac97.h"
#include "bench_board.h"
#include "board/board.h"
#include "board/codec.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "platform/registers.h"

namespace {

constexpr std::uint32_t kTimeScale = 1000;

// One board for the whole run, the library attached and the codec up.
class Bench {
 public:
  Bench() {
    sim::board::SetTimeScale(kTimeScale);
    AC97_Init(0, 0);
    sim::board::SetAuxInput(0, 2048);
  }
  ~Bench() { AC97_Free(); }

 private:
  kestra_bench::AttachedLibrary board_;
};

Bench& B() {
  static Bench b;
  return b;
}

void SimulatedTime(benchmark::State& state, std::uint64_t start, double model_us) {
  const double ops = static_cast<double>(state.iterations());
  state.counters["sim_us"] = static_cast<double>(sim::board::NowMicroseconds() - start) / ops;
  state.counters["codec_us"] = model_us;
}

void BM_CodecRegisterRead(benchmark::State& state) {
  B();
  const std::uint64_t start = sim::board::NowMicroseconds();
  for (auto _ : state) {
    WORD value = 0;
    if (ReadAC97(0x7C, &value) != 1) state.SkipWithError("the codec did not answer");
    benchmark::DoNotOptimize(value);
  }
  SimulatedTime(state, start, 2.0 * sim::board::kAc97FrameUs);
}
BENCHMARK(BM_CodecRegisterRead);

void BM_AdcSample(benchmark::State& state) {
  B();
  const std::uint64_t start = sim::board::NowMicroseconds();
  for (auto _ : state) {
    WORD value = 0;
    Ac97Lock();
    if (ADC_Sample(&value, 16, 1) != 1) state.SkipWithError("no reading");
    Ac97Unlock();
    benchmark::DoNotOptimize(value);
  }
  // Two conversions, each of the codec's conversion time after the 1 ms the
  // library sleeps before its first poll.
  SimulatedTime(state, start, 2.0 * 1000);
}
BENCHMARK(BM_AdcSample);

// One access of a modelled SSI1 register: the simulation's own cost, of
// which a register read makes about a dozen.
void BM_SsiRegisterAccess(benchmark::State& state) {
  B();
  void* ssi = sim::board::PhysicalToVirtual(0x02028000, 0x5C);
  for (auto _ : state) benchmark::DoNotOptimize(RegRead32(RegAt(ssi, 0x14)));
}
BENCHMARK(BM_SsiRegisterAccess);

}  // namespace

BENCHMARK_MAIN();
