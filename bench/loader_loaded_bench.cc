// The host loader: the first LoadLibraryW of a new process on an existing
// board, LoadLibraryW again after the last FreeLibrary against the library's
// entry called directly, and that entry at attach. This program does not
// link the library: it loads it as a client does.
#include <benchmark/benchmark.h>

#include "os/loader_api.h"
#include "side_by_side.h"

namespace {

using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
constexpr int kBatch = 50;

// The board exists, and this process is not attached to it: a forked child
// starts as a new process of the board would.
struct Setup {
  kestra_bench::BenchBoard board;
  Setup() {
    ::setenv("KESTRA_BOARD", board.dir().c_str(), 1);
    sim::board::Detach();
  }
};

Setup& S() {
  static Setup s;
  return s;
}

double LoadInNewProcess() {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto start = std::chrono::steady_clock::now();
    HMODULE m = LoadLibraryW(u"Kestra_App.dll");
    const double ns = kestra_bench::NanosecondsSince(start);
    if (m == nullptr || ::write(fds[1], &ns, sizeof ns) != sizeof ns) ::_exit(1);
    FreeLibrary(m);
    ::_exit(0);
  }
  double ns = 0;
  if (::read(fds[0], &ns, sizeof ns) != sizeof ns) ns = 0;
  ::close(fds[0]);
  ::close(fds[1]);
  ::waitpid(pid, nullptr, 0);
  return ns;
}

// call_ns: the first load in a new process (forked, not yet attached).
void BM_FirstLoadInNewProcess(benchmark::State& state) {
  S();
  std::vector<double> times;
  for (auto _ : state) times.push_back(LoadInNewProcess());
  kestra_bench::Report(state, times, {}, 1);
}
BENCHMARK(BM_FirstLoadInNewProcess)->Iterations(200)->UseRealTime();

// call_ns: LoadLibraryW after the last FreeLibrary; base_ns: the entry
// called directly with reason 1 (after reason 0), on the same board.
void BM_LoadAgain(benchmark::State& state) {
  S();
  HMODULE m = LoadLibraryW(u"Kestra_App.dll");
  auto entry = reinterpret_cast<Entry>(GetProcAddressW(m, u"KestraDllEntry"));
  FreeLibrary(m);
  std::vector<double> load, attach;
  for (auto _ : state) {
    double total = 0;
    for (int i = 0; i < kBatch; ++i) {
      const auto start = std::chrono::steady_clock::now();
      m = LoadLibraryW(u"Kestra_App.dll");
      total += kestra_bench::NanosecondsSince(start);
      FreeLibrary(m);
    }
    load.push_back(total);
    m = LoadLibraryW(u"Kestra_App.dll");
    entry(nullptr, DLL_PROCESS_DETACH, nullptr);
    total = 0;
    for (int i = 0; i < kBatch; ++i) {
      const auto start = std::chrono::steady_clock::now();
      entry(nullptr, DLL_PROCESS_ATTACH, nullptr);
      total += kestra_bench::NanosecondsSince(start);
      entry(nullptr, DLL_PROCESS_DETACH, nullptr);
    }
    attach.push_back(total);
    entry(nullptr, DLL_PROCESS_ATTACH, nullptr);
    FreeLibrary(m);
  }
  kestra_bench::Report(state, load, attach, kBatch);
}
BENCHMARK(BM_LoadAgain)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
