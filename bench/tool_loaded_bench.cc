// The tool and the board's files: kestra board create as a process against
// the same tool started for nothing (kestra --version), the cost per line of
// kestra run against the same call made directly, and a test's fresh board
// (created, attached and removed in the process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>

#include <fstream>

#include "os/loader_api.h"
#include "side_by_side.h"

extern char** environ;

namespace {

// Runs the tool with args, its output to /dev/null; the time it took.
double RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRA_TOOL);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, KESTRA_TOOL, &actions, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", args[1].c_str());
    std::exit(1);
  }
  const double ns = kestra_bench::NanosecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return ns;
}

std::string TempDir() {
  std::string dir = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::exit(1);
  return dir;
}

// call_ns: kestra board create --force on an existing board; base_ns: the
// same binary started and ended (kestra --version), its floor.
void BM_BoardCreate(benchmark::State& state) {
  const std::string dir = TempDir() + "/board";
  RunTool({"board", "create", dir});
  std::vector<double> create, start;
  for (auto _ : state) {
    create.push_back(RunTool({"board", "create", dir, "--force"}));
    start.push_back(RunTool({"--version"}));
  }
  kestra_bench::Report(state, create, start, 1);
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}
BENCHMARK(BM_BoardCreate)->Iterations(40)->UseRealTime();

// call_ns: a board created, attached and removed as a test's fixture does.
void BM_FreshBoard(benchmark::State& state) {
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kestra_bench::BenchBoard board;
    times.push_back(kestra_bench::NanosecondsSince(start));
  }
  kestra_bench::Report(state, times, {}, 1);
}
BENCHMARK(BM_FreshBoard)->Iterations(100)->UseRealTime();

constexpr int kLines = 20000;
constexpr char kLine[] = "SPinValid 19\n";

// call_ns: kestra run, per line (a run of kLines + 1 lines less a run of
// one); base_ns: the same export called directly.
void BM_RunPerLine(benchmark::State& state) {
  const std::string dir = TempDir();
  const std::string board = dir + "/board";
  RunTool({"board", "create", board});
  {
    std::ofstream(dir + "/one.txt") << kLine;
    std::ofstream many(dir + "/many.txt");
    for (int i = 0; i <= kLines; ++i) many << kLine;
  }
  ::setenv("KESTRA_BOARD", board.c_str(), 1);
  HMODULE m = LoadLibraryW(u"Kestra_App.dll");
  using Valid = DWORD(WINAPI*)(DWORD);
  auto valid = reinterpret_cast<Valid>(GetProcAddressW(m, u"SPinValid"));
  std::vector<double> line, direct;
  for (auto _ : state) {
    const double one = RunTool({"--board", board, "run", dir + "/one.txt"});
    const double many = RunTool({"--board", board, "run", dir + "/many.txt"});
    line.push_back((many - one) / kLines);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(valid(19));
    direct.push_back(kestra_bench::NanosecondsSince(start) / kLines);
  }
  FreeLibrary(m);
  sim::board::Detach();
  kestra_bench::Report(state, line, direct, 1);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RunPerLine)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
