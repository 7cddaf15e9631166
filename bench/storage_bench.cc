// Writing and verifying a 64 MiB operating-system image through the library
// (UpdateImage, VerifyImage) beside a raw copy of the same bytes from the
// same file into the flash disk's image file, made in turn with it: the
// library's own cost on top of moving the bytes. The goal is within 1.1
// times the raw copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_board.h"
#include "board/board.h"
#include "board/flashdisk.h"
#include "board/trace.h"
#include "os/files_api.h"
#include "platform/coredll.h"
#include "side_by_side.h"

extern "C" DWORD WINAPI UpdateImage(LPCWSTR path);
extern "C" DWORD WINAPI VerifyImage(LPCWSTR path);

namespace {

constexpr std::size_t kImage = 64u << 20;
constexpr off_t kImageStart = 0x80400;

// One board for the whole run with a 64 MiB image file in its file system.
class Bench {
 public:
  Bench() {
    image_ = sim::os::FileSystemRoot() + "/os.nb0";
    std::vector<char> bytes(kImage);
    std::uint32_t x = 1;
    for (char& b : bytes) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<char>(x >> 24);
    }
    std::ofstream(image_, std::ios::binary).write(bytes.data(), bytes.size());
    // The flash image made at its full size once, as the first request does.
    if (UpdateImage(u"\\os.nb0") != 1) std::abort();
  }
  const std::string& image() const { return image_; }

 private:
  kestra_bench::AttachedLibrary board_;
  std::string image_;
};

Bench& B() {
  static Bench b;
  return b;
}

// The same bytes from the same file into the same place, with nothing else:
// a buffer, one read, one write.
void RawCopy() {
  const std::string image = B().image();
  const std::string flash = sim::board::FlashImagePath();
  const int in = ::open(image.c_str(), O_RDONLY);
  const int out = ::open(flash.c_str(), O_RDWR);
  char* buffer = static_cast<char*>(std::calloc(1, kImage));
  std::size_t done = 0;
  while (done < kImage) {
    const ssize_t n = ::read(in, buffer + done, kImage - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::pwrite(out, buffer, kImage, kImageStart) != static_cast<ssize_t>(kImage)) std::abort();
  std::free(buffer);
  ::close(in);
  ::close(out);
}

// call_ns: the fastest of the calls, base_ns: the fastest of as many raw
// copies made in turn with them. The fastest of several is what the work
// costs; slower ones are the machine's other load, which falls on both.
template <class Call>
void BesideRawCopy(benchmark::State& state, Call call) {
  B();
  std::vector<double> calls, copies;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    RawCopy();
    copies.push_back(kestra_bench::NanosecondsSince(start));
    start = std::chrono::steady_clock::now();
    if (!call()) state.SkipWithError("the call failed");
    calls.push_back(kestra_bench::NanosecondsSince(start));
  }
  kestra_bench::ReportFastest(state, calls, copies, 1);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImage));
}

void BM_UpdateImage(benchmark::State& state) {
  BesideRawCopy(state, [] { return UpdateImage(u"\\os.nb0") == 1; });
}

void BM_VerifyImage(benchmark::State& state) {
  BesideRawCopy(state, [] { return VerifyImage(u"\\os.nb0") == 1; });
}

BENCHMARK(BM_UpdateImage)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyImage)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
