// Cost of a pin call against the physical limit of a bit change (one
// compare-exchange on the same register word), and of building the pad
// database for each table. Register recording is off.
#include <benchmark/benchmark.h>

#include "board/board.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "platform/registers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);
DWORD WINAPI InitMx6Pad(DWORD, PVOID, PVOID, DWORD);
DWORD WINAPI DeInitMx6Pad(PVOID*, PVOID*);
DWORD WINAPI SPinGpioInit(DWORD, DWORD, DWORD);
DWORD WINAPI SPinGpioGet(DWORD);
void WINAPI SPinGpioSet(DWORD, DWORD);
}

namespace {

// Pin 19: GPIO 4/7 on DualLite/Solo modules.
constexpr DWORD kPin = 19;
constexpr DWORD kBit = 7;

// A board of its own, removed when the program ends.
std::string MakeBoard() {
  std::string dir = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
  std::string error;
  if (::mkdtemp(dir.data()) == nullptr || !sim::board::Create(dir, {}, "", &error) ||
      !sim::board::Attach(dir, &error)) {
    std::fprintf(stderr, "pads_bench: no board: %s\n", error.c_str());
    std::exit(1);
  }
  return dir;
}

struct Module {
  std::string dir = MakeBoard();
  PVOID iomuxc = nullptr;
  PVOID gpio = nullptr;
  Module() {
    sim::board::SetRecording(false);
    KestraDllEntry(nullptr, 1, nullptr);
    DeInitMx6Pad(&iomuxc, &gpio);
    InitMx6Pad(0x6D783675, iomuxc, gpio, 0x07010200);
    SPinGpioInit(kPin, 1, 0);
  }
  ~Module() {
    KestraDllEntry(nullptr, 0, nullptr);
    sim::board::Detach();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  volatile DWORD* Dr() { return RegAt(gpio, (4 - 1) * 0x4000); }
};

Module& M() {
  static Module m;
  return m;
}

void BM_SPinGpioSet(benchmark::State& state) {
  Module& m = M();
  DWORD level = 0;
  for (auto _ : state) {
    SPinGpioSet(kPin, level ^= 1);
  }
  benchmark::DoNotOptimize(m.Dr());
}
BENCHMARK(BM_SPinGpioSet);

void BM_SPinGpioGet(benchmark::State& state) {
  M();
  for (auto _ : state) benchmark::DoNotOptimize(SPinGpioGet(kPin));
}
BENCHMARK(BM_SPinGpioGet);

// The bare bit change: one compare-exchange of the data register.
void BM_BareCompareExchange(benchmark::State& state) {
  volatile DWORD* dr = M().Dr();
  DWORD value = 0;
  for (auto _ : state) {
    const DWORD next = value ^ (1u << kBit);
    value = RegCompareExchange32(dr, next, value) == value ? next : RegRead32(dr);
  }
}
BENCHMARK(BM_BareCompareExchange);

// The bare bit change as the hardware allows it: read the word, then one
// compare-exchange from what was read.
void BM_BareBitChange(benchmark::State& state) {
  volatile DWORD* dr = M().Dr();
  for (auto _ : state) {
    const DWORD old = RegRead32(dr);
    benchmark::DoNotOptimize(RegCompareExchange32(dr, old ^ (1u << kBit), old));
  }
}
BENCHMARK(BM_BareBitChange);

// The bare read: one read of the data register.
void BM_BareRead(benchmark::State& state) {
  volatile DWORD* dr = M().Dr();
  for (auto _ : state) benchmark::DoNotOptimize(RegRead32(dr));
}
BENCHMARK(BM_BareRead);

void BM_InitMx6Pad(benchmark::State& state) {
  Module& m = M();
  const DWORD variant = static_cast<DWORD>(state.range(0));
  for (auto _ : state) {
    InitMx6Pad(variant, m.iomuxc, m.gpio, 0x07010300);
    state.PauseTiming();
    DeInitMx6Pad(nullptr, nullptr);
    state.ResumeTiming();
  }
  InitMx6Pad(0x6D783675, m.iomuxc, m.gpio, 0x07010200);
}
BENCHMARK(BM_InitMx6Pad)
    ->Arg(0x6D783675)  // table U
    ->Arg(0x6D783671)  // table Q
    ->Arg(0x6D783678)  // table X
    ->ArgName("variant");

}  // namespace

BENCHMARK_MAIN();
