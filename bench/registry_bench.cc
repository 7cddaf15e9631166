// A warm registry read (GetProcessorSkew) alone and while seven other
// processes of the board read it too: reads of a registry nobody changes
// should cost the same however many processes read.
#include <benchmark/benchmark.h>

#include "board/trace.h"
#include "platform/coredll.h"
#include "side_by_side.h"

extern "C" {
BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);
DWORD WINAPI GetProcessorSkew();
}

namespace {

constexpr int kBatch = 500;

struct Module {
  kestra_bench::BenchBoard board;
  Module() { KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr); }
  ~Module() { KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr); }
};

Module& M() {
  static Module m;
  return m;
}

// range(0): other processes reading at the same time.
void BM_GetProcessorSkew(benchmark::State& state) {
  M();
  sim::board::SetRecording(true);
  benchmark::DoNotOptimize(GetProcessorSkew());
  kestra_bench::Crowd crowd(static_cast<int>(state.range(0)),
                            [](int) { benchmark::DoNotOptimize(GetProcessorSkew()); });
  kestra_bench::InACrowd(state, crowd, kBatch,
                         [] { benchmark::DoNotOptimize(GetProcessorSkew()); });
}
BENCHMARK(BM_GetProcessorSkew)->Arg(7)->ArgName("others")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
