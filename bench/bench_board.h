// The boards the benchmark programs run on: a board of their own, and the
// library entered on it as the loader does it.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "board/trace.h"
#include "platform/ce_types.h"

extern "C" BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);

namespace kestra_bench {

// A board of its own, created (and attached) for the program and removed
// when it ends.
class BenchBoard {
 public:
  BenchBoard() {
    std::string dir = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
    std::string error;
    if (::mkdtemp(dir.data()) == nullptr || !sim::board::Create(dir, {}, "", &error) ||
        !sim::board::Attach(dir, &error)) {
      std::fprintf(stderr, "bench: no board: %s\n", error.c_str());
      std::exit(1);
    }
    dir_ = dir;
  }
  ~BenchBoard() {
    sim::board::Detach();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchBoard(const BenchBoard&) = delete;
  BenchBoard& operator=(const BenchBoard&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The library attached on a board of its own, with recording off; detached
// again, and the board removed, when the program ends.
class AttachedLibrary {
 public:
  AttachedLibrary() {
    KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
    sim::board::SetRecording(false);
  }
  ~AttachedLibrary() { KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr); }
  AttachedLibrary(const AttachedLibrary&) = delete;
  AttachedLibrary& operator=(const AttachedLibrary&) = delete;

 private:
  BenchBoard board_;
};

}  // namespace kestra_bench
