/*
 * Builds a simulated board in a new temporary directory and attaches this process to it;
 * FreshBoard then calls the library's entry point by hand. Set-up runs board, BeforeAttach,
 * library, and tear-down runs backwards, so the library detaches while its board still exists.
 */
#include "support/fresh_board.h"

#include <stdlib.h>

#include <filesystem>

#include "board/trace.h"
#include "platform/ce_types.h"

extern "C" BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);

namespace kestra_test {

std::string TempDirectory(const char* what) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kestra-").string() + what + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return pattern;
}

ScopedBoard::ScopedBoard(const sim::board::BoardConfig& config, const std::string& reg)
    : dir_(TempDirectory("board")) {
  std::string error;
  EXPECT_TRUE(sim::board::Create(dir_, config, reg, &error)) << error;
  EXPECT_TRUE(sim::board::Attach(dir_, &error)) << error;
}

ScopedBoard::~ScopedBoard() {
  sim::board::Detach();
  // With an error code, remove_all reports a failure without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void FreshBoard::SetUp() {
  board_ = std::make_unique<ScopedBoard>(Config());
  BeforeAttach();
  AttachLibrary();
  // Drops what attaching recorded, so a test sees its own requests only.
  sim::board::ClearRecords();
}

void FreshBoard::TearDown() {
  DetachLibrary();
  board_.reset();
}

void FreshBoard::AttachLibrary() {
  // The flag lets a test detach or attach by itself without upsetting TearDown.
  if (attached_) return;
  KestraDllEntry(nullptr, DLL_PROCESS_ATTACH, nullptr);
  attached_ = true;
}

void FreshBoard::DetachLibrary() {
  if (!attached_) return;
  KestraDllEntry(nullptr, DLL_PROCESS_DETACH, nullptr);
  attached_ = false;
}

}  // namespace kestra_test
