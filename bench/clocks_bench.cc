// The clock tree's costs: Get_Frequency on every node and on the deepest
// one, and building the tree (alone, and as part of the library's attach).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "board/ccm_model.h"
#include "board/trace.h"
#include "platform/ce_types.h"

// The tree's own code, built into this program so that construction and
// Build can be timed without the rest of the library's attach.
#include "bench_board.h"
#include "clocks/clock_node.cpp"
#include "clocks/clock_tree.cpp"
#include "clocks/divider_clocks.cpp"
#include "clocks/fixed_clocks.cpp"
#include "clocks/selector_gate_clocks.cpp"
#include "clocks/source_clocks.cpp"

extern "C" {
LONG WINAPI Get_Frequency(DWORD id);
}

namespace {

constexpr DWORD Id(DWORD index) {
  return 0x80010000u + index;
}

// One booted board for the whole program, with the library attached.
kestra_bench::AttachedLibrary& TheBoard() {
  static kestra_bench::AttachedLibrary board;
  return board;
}

// The node whose rate takes the most register reads.
DWORD DeepestNode(std::size_t* reads) {
  sim::board::SetRecording(true);
  DWORD deepest = 0;
  *reads = 0;
  for (DWORD i = 0; i < 200; ++i) {
    sim::board::ClearRecords();
    Get_Frequency(Id(i));
    const std::size_t n = sim::board::RegisterAccesses().size();
    if (n > *reads) {
      *reads = n;
      deepest = i;
    }
  }
  sim::board::SetRecording(false);
  return deepest;
}

void BM_GetFrequencyEveryNode(benchmark::State& state) {
  TheBoard();
  for (auto _ : state) {
    for (DWORD i = 0; i < 200; ++i) benchmark::DoNotOptimize(Get_Frequency(Id(i)));
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_GetFrequencyEveryNode);

void BM_GetFrequencyDeepestNode(benchmark::State& state) {
  TheBoard();
  std::size_t reads = 0;
  const DWORD node = DeepestNode(&reads);
  state.SetLabel(std::string(kestra::clocks::kClockTable[node].name) + ", " +
                 std::to_string(reads) + " register reads");
  for (auto _ : state) benchmark::DoNotOptimize(Get_Frequency(Id(node)));
}
BENCHMARK(BM_GetFrequencyDeepestNode);

void BM_GetFrequencyCpu(benchmark::State& state) {
  TheBoard();
  for (auto _ : state) benchmark::DoNotOptimize(Get_Frequency(0));
}
BENCHMARK(BM_GetFrequencyCpu);

// Allocation, construction of the 200 nodes, Build, destruction and free.
void BM_BuildTree(benchmark::State& state) {
  TheBoard();
  static char ccm[0x10000];  // Build touches no register: any base will do
  for (auto _ : state) {
    kestra::ClockTree* tree = kestra::CreateClockTree();
    tree->Build(ccm);
    benchmark::DoNotOptimize(tree->NodeAt(199));
    kestra::DestroyClockTree(tree);
  }
}
BENCHMARK(BM_BuildTree);

// The library's whole attach and detach, of which the tree is one part.
void BM_AttachDetach(benchmark::State& state) {
  TheBoard();
  for (auto _ : state) {
    KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr);
    KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
  }
}
BENCHMARK(BM_AttachDetach);

}  // namespace

BENCHMARK_MAIN();
