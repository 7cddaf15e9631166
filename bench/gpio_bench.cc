// The per-access cost of the simulated module on a GPIO data register:
// SPinGpioSet against the simulated compare-exchange it ends in, and the
// simulated compare-exchange against a raw atomic one of the same mapped
// word (the physical limit), on the data register (a model's word: its lock,
// the line's level change) and on a plain register word. Recording on, as a
// board is created, and off.
#include <benchmark/benchmark.h>

#include <atomic>

#include "board/memory_map.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "platform/registers.h"
#include "side_by_side.h"

extern "C" {
BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);
DWORD WINAPI DeInitMx6Pad(PVOID*, PVOID*);
DWORD WINAPI InitMx6Pad(DWORD, PVOID, PVOID, DWORD);
DWORD WINAPI SPinGpioInit(DWORD, DWORD, DWORD);
void WINAPI SPinGpioSet(DWORD, DWORD);
}

namespace {

// Pin 19: GPIO 4/7 on DualLite/Solo modules.
constexpr DWORD kPin = 19;
constexpr DWORD kBank = 4;
constexpr DWORD kBit = 7;
constexpr int kBatch = 2000;

struct Module {
  kestra_bench::BenchBoard board;
  PVOID iomuxc = nullptr;
  PVOID gpio = nullptr;
  Module() {
    KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
    DeInitMx6Pad(&iomuxc, &gpio);
    InitMx6Pad(0x6D783675, iomuxc, gpio, 0x07010200);
    SPinGpioInit(kPin, 1, 0);
  }
  ~Module() { KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr); }
  volatile DWORD* Dr() { return RegAt(gpio, (kBank - 1) * 0x4000); }
};

Module& M() {
  static Module m;
  return m;
}

// range(0): recording on (1) or off (0).
void Recording(benchmark::State& state) {
  M();
  sim::board::SetRecording(state.range(0) != 0);
}

void BM_SPinGpioSet(benchmark::State& state) {
  Recording(state);
  volatile DWORD* dr = M().Dr();
  DWORD level = 0;
  DWORD value = RegRead32(dr);
  kestra_bench::SideBySide(
      state, kBatch, [&] { SPinGpioSet(kPin, level ^= 1); },
      [&] {
        const DWORD next = value ^ (1u << kBit);
        value = RegCompareExchange32(dr, next, value) == value ? next : RegRead32(dr);
      });
}
BENCHMARK(BM_SPinGpioSet)->Arg(1)->Arg(0)->ArgName("recording");

void BM_SimulatedCompareExchange(benchmark::State& state) {
  Recording(state);
  volatile DWORD* dr = M().Dr();
  auto* raw = reinterpret_cast<std::atomic<DWORD>*>(const_cast<DWORD*>(dr));
  DWORD value = RegRead32(dr);
  kestra_bench::SideBySide(
      state, kBatch,
      [&] {
        const DWORD next = value ^ (1u << kBit);
        value = RegCompareExchange32(dr, next, value) == value ? next : RegRead32(dr);
      },
      [&] {
        DWORD expected = value;
        const DWORD next = value ^ (1u << kBit);
        value = raw->compare_exchange_strong(expected, next) ? next : expected;
      });
}
BENCHMARK(BM_SimulatedCompareExchange)->Arg(1)->Arg(0)->ArgName("recording");

// The same on a register word without behaviour of its own (the audio
// multiplexer's first port register): the cost of the simulated access
// itself, without a model's lock and work.
void BM_PlainCompareExchange(benchmark::State& state) {
  Recording(state);
  auto* word = static_cast<volatile DWORD*>(sim::board::PhysicalToVirtual(0x021D8000, 4));
  auto* raw = reinterpret_cast<std::atomic<DWORD>*>(const_cast<DWORD*>(word));
  DWORD value = RegRead32(word);
  kestra_bench::SideBySide(
      state, kBatch,
      [&] {
        const DWORD next = value ^ (1u << kBit);
        value = RegCompareExchange32(word, next, value) == value ? next : RegRead32(word);
      },
      [&] {
        DWORD expected = value;
        const DWORD next = value ^ (1u << kBit);
        value = raw->compare_exchange_strong(expected, next) ? next : expected;
      });
}
BENCHMARK(BM_PlainCompareExchange)->Arg(1)->Arg(0)->ArgName("recording");

// The crowd of six other processes that each change a line of their own
// bank (1, 2, 3, 5, 6, 7), as SPinGpioSet does: one process per GPIO bank.
constexpr DWORD kOtherBanks[] = {1, 2, 3, 5, 6, 7};
void MakeOtherBanksOutputs() {
  for (DWORD bank : kOtherBanks) {
    volatile DWORD* gdir = RegAt(M().gpio, (bank - 1) * 0x4000 + 4);
    RegWrite32(gdir, RegRead32(gdir) | 1u << kBit);
  }
}
void ChangeOtherBank(int i) {
  volatile DWORD* dr = RegAt(M().gpio, (kOtherBanks[i - 1] - 1) * 0x4000);
  const DWORD old = RegRead32(dr);
  RegCompareExchange32(dr, old ^ 1u << kBit, old);
}

// SPinGpioSet on bank 4 alone and among the other banks' crowd.
void BM_SPinGpioSetAmongBanks(benchmark::State& state) {
  Recording(state);
  MakeOtherBanksOutputs();
  kestra_bench::Crowd crowd(6, ChangeOtherBank);
  DWORD level = 0;
  kestra_bench::InACrowd(state, crowd, kBatch, [&] { SPinGpioSet(kPin, level ^= 1); });
}
BENCHMARK(BM_SPinGpioSetAmongBanks)->Arg(1)->Arg(0)->ArgName("recording")->UseRealTime();

// The same seven processes with the board recording (call_ns) and not
// (base_ns), batch by batch in turn: the crowd follows the board's switch at
// once, and a turn of the machine's load falls on both alike.
void BM_SPinGpioSetAmongBanksRecordingOnOff(benchmark::State& state) {
  M();
  MakeOtherBanksOutputs();
  kestra_bench::Crowd crowd(6, ChangeOtherBank);
  crowd.Busy(true);
  DWORD level = 0;
  std::vector<double> on, off;
  for (auto _ : state) {
    for (const bool recording : {true, false}) {
      sim::board::SetRecording(recording);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i) SPinGpioSet(kPin, level ^= 1);
      (recording ? on : off).push_back(kestra_bench::NanosecondsSince(start));
    }
  }
  crowd.Busy(false);
  kestra_bench::Report(state, on, off, kBatch);
}
BENCHMARK(BM_SPinGpioSetAmongBanksRecordingOnOff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
