// The host loader: the first LoadLibraryW of a new process on an existing
// board against dlopen of an empty library in a new process, LoadLibraryW again after the last
// FreeLibrary against the library's entry called directly, and that entry at attach. This program
// does not link the library: it loads it as a client does.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

// The time load took in a new process (forked from this one), as the child
// measured it.
template <class Load>
double InNewProcess(Load load) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = load();
    const double ns = kestra_bench::NanosecondsSince(start);
    if (!loaded || ::write(fds[1], &ns, sizeof ns) != sizeof ns) ::_exit(1);
    ::_exit(0);
  }
  double ns = 0;
  if (::read(fds[0], &ns, sizeof ns) != sizeof ns) ns = 0;
  ::close(fds[0]);
  ::close(fds[1]);
  ::waitpid(pid, nullptr, 0);
  return ns;
}

// What loading any library costs here: one with nothing in it.
bool LoadEmptyLibrary() {
  return ::dlopen(KESTRA_EMPTY_LIBRARY, RTLD_NOW) != nullptr;
}

// call_ns: the first LoadLibraryW in a new process (forked, not yet
// attached); base_ns: dlopen of a library with nothing in it in a new
// process, made in turn with it: what any library costs to load here.
void BM_FirstLoadInNewProcess(benchmark::State& state) {
  S();
  std::vector<double> loads, empty;
  for (auto _ : state) {
    loads.push_back(InNewProcess([] { return LoadLibraryW(u"Kestra_App.dll") != nullptr; }));
    empty.push_back(InNewProcess(LoadEmptyLibrary));
  }
  kestra_bench::Report(state, loads, empty, 1);
}
BENCHMARK(BM_FirstLoadInNewProcess)->Iterations(200)->UseRealTime();

// Opens and maps a board file as a process attaching to the board must, and
// touches its first page.
bool MapBoardFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void* map = ::fstat(fd, &st) == 0 ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size),
                                             PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                    : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const volatile char first = *static_cast<const volatile char*>(map);
  (void)first;
  return true;
}

// The floor under the first load, the least a new process must do to load
// the library on a board: call_ns is dlopen of the library itself, without
// its entry, and in the "board" variant also the board's three files mapped
// and its registry file read; base_ns is dlopen of the empty library, made
// in turn with it.
void BM_FirstLoadFloor(benchmark::State& state) {
  const std::string dir = S().board.dir();
  const bool board = state.range(0) != 0;
  auto floor = [&] {
    if (::dlopen(KESTRA_LIBRARY, RTLD_NOW) == nullptr) return false;
    if (!board) return true;
    for (const char* file : {"/board.bin", "/phys.bin", "/areas.bin"}) {
      if (!MapBoardFile(dir + file)) return false;
    }
    char hive[4096];
    const int fd = ::open((dir + "/registry.dat").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ::read(fd, hive, sizeof hive) > 0;
    if (fd >= 0) ::close(fd);
    return read;
  };
  std::vector<double> floors, empty;
  for (auto _ : state) {
    floors.push_back(InNewProcess(floor));
    empty.push_back(InNewProcess(LoadEmptyLibrary));
  }
  kestra_bench::Report(state, floors, empty, 1);
}
BENCHMARK(BM_FirstLoadFloor)->Arg(0)->Arg(1)->ArgName("board")->Iterations(200)->UseRealTime();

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
