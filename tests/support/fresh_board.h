// A fresh simulated module for each test: a new board directory that this
// process attaches to, removed again at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"

namespace kestra_test {

// Creates and attaches a new board; the directory goes when the object does.
class ScopedBoard {
 public:
  explicit ScopedBoard(const sim::board::BoardConfig& config = {}, const std::string& reg = "");
  ~ScopedBoard();
  ScopedBoard(const ScopedBoard&) = delete;
  ScopedBoard& operator=(const ScopedBoard&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A board per test, with the library attached as the loader does it.
class FreshBoard : public ::testing::Test {
 protected:
  virtual sim::board::BoardConfig Config() const { return {}; }
  // Runs after the board exists and before the library attaches.
  virtual void BeforeAttach() {}
  void SetUp() override;
  void TearDown() override;
  void AttachLibrary();
  void DetachLibrary();
  const std::string& dir() const { return board_->dir(); }

 private:
  std::unique_ptr<ScopedBoard> board_;
  bool attached_ = false;
};

// A new, empty temporary directory.
std::string TempDirectory(const char* what);

}  // namespace kestra_test
