// The board files as a process finds them at attach: a header, a registry,
// a lock file and the directory of the shared areas made from a good
// board's by the fuzzer's changes, and the register memory whole, short or
// missing. Attach either refuses the board or gives one every board-wide
// service works on without a hang or a fault, and detaching from it never
// needs more of the board than the process used.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "board/area_store.h"
#include "board/board.h"
#include "board/memory_map.h"
#include "os/registry_api.h"

namespace {

std::string g_pristine;
std::string g_work;
std::string g_header;
std::string g_registry;
std::string g_lock;
std::string g_areas;  // the directory at the start of areas.bin

// The file's first limit bytes (all of it by default).
std::string ReadFile(const std::string& path, std::size_t limit = SIZE_MAX) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n = 0;
    while (out.size() < limit &&
           (n = std::fread(buf, 1, std::min(sizeof buf, limit - out.size()), f)) > 0) {
      out.append(buf, n);
    }
    std::fclose(f);
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ::unlink(path.c_str());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The good file with the fuzzer's changes: patched in place, cut, or
// replaced as a whole.
std::string Damaged(FuzzedDataProvider& in, const std::string& good) {
  std::string bytes = good;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;
    case 1: {
      const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, bytes.size());
      const std::string patch = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 16));
      bytes.replace(at, patch.size(), patch);
      break;
    }
    case 2:
      bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
      break;
    case 3:
      bytes = in.ConsumeRandomLengthString(256);
      break;
  }
  return bytes;
}

// The board-wide services on the attached board, in a child process: a
// service whose shared area the damaged areas.bin cannot give ends its
// process with the reason (exit 1), as it must, and this process goes on to
// the next input. A child killed by a signal is a fault of this input.
void UseServices() {
  const pid_t child = ::fork();
  if (child == 0) {
    sim::board::Config();
    sim::board::TimeScale();
    sim::board::NowMicroseconds();
    sim::board::LockModels();
    sim::board::UnlockModels();
    sim::os::RegistryExportText();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return;
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the board's services ended by signal %d\n", WTERMSIG(status));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char base[] = "/tmp/kestra-fuzz-board-XXXXXX";
  if (::mkdtemp(base) == nullptr) return 1;
  g_pristine = std::string(base) + "/pristine";
  g_work = std::string(base) + "/work";
  std::string error;
  if (!sim::board::Create(g_pristine, sim::board::BoardConfig{}, "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  sim::board::Detach();
  g_header = ReadFile(g_pristine + "/board.bin");
  g_registry = ReadFile(g_pristine + "/registry.dat");
  g_lock = ReadFile(g_pristine + "/registry.lock");
  // A board used a little, so that its areas.bin holds a few areas.
  if (!sim::board::Attach(g_pristine, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  sim::board::SharedArea("fuzz_small", 8);
  sim::board::SharedArea("fuzz_large", 100000);
  sim::board::Detach();
  g_areas = ReadFile(g_pristine + "/" + sim::board::kAreasFile, sizeof(sim::board::AreaDirectory));
  ::mkdir(g_work.c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  WriteFile(g_work + "/board.bin", Damaged(in, g_header));
  WriteFile(g_work + "/registry.dat", Damaged(in, g_registry));
  WriteFile(g_work + "/registry.lock", Damaged(in, g_lock));
  const std::string physical = g_work + "/phys.bin";
  ::unlink(physical.c_str());
  const int memory = in.ConsumeIntegralInRange(0, 2);  // whole, short, missing
  if (memory < 2) {
    const int fd = ::open(physical.c_str(), O_RDWR | O_CREAT, 0644);
    const auto whole = static_cast<off_t>(sim::board::PhysicalMemorySize());
    if (fd >= 0 && ::ftruncate(fd, memory == 0 ? whole : whole / 2) == 0) ::close(fd);
  }
  // The areas' directory damaged in a file of the right size (a file of
  // another size is refused before its directory is read), or no file.
  const std::string areas = g_work + "/" + sim::board::kAreasFile;
  ::unlink(areas.c_str());
  if (in.ConsumeBool()) {
    WriteFile(areas, Damaged(in, g_areas));
    if (in.ConsumeBool()) ::truncate(areas.c_str(), static_cast<off_t>(sim::board::kAreasFileSize));
  }
  std::string error;
  if (sim::board::Attach(g_work, &error)) {
    UseServices();
    // Areas found and areas placed anew after them, written whole (a model
    // asking for an area the file cannot give ends its process instead).
    std::string why;
    if (sim::board::AreaDirectory* d = sim::board::MapAreas(areas, &why)) {
      for (const auto& [name, bytes] : {std::pair<const char*, std::size_t>{"fuzz_small", 8},
                                        {"fuzz_large", 100000},
                                        {"fuzz_new", 64}}) {
        if (void* p = sim::board::PlaceArea(d, areas, name, bytes, &why)) {
          std::memset(p, 0xA5, bytes);
        }
      }
      sim::board::UnmapAreas(d);
    }
    sim::board::Detach();
  }
  return 0;
}
