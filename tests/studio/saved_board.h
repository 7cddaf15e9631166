// Tests that start from a saved board: a board put into a state once, saved
// into an archive, and restored into a directory of its own for each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestra_test {

// An archive of a board that shape put into its state (shape gets the
// board's directory; the board is this process's while shape runs).
class BoardArchive {
 public:
  explicit BoardArchive(const std::function<void(const std::string& dir)>& shape);
  ~BoardArchive();
  BoardArchive(const BoardArchive&) = delete;
  BoardArchive& operator=(const BoardArchive&) = delete;
  const std::string& path() const { return path_; }
  // The board the archive was saved from (kept until the object goes).
  const std::string& source() const { return source_; }

 private:
  std::string scratch_;
  std::string source_;
  std::string path_;
};

// A test on a board restored from Archive() and attached.
class RestoredBoard : public ::testing::Test {
 protected:
  virtual const BoardArchive& Archive() = 0;
  void SetUp() override;
  void TearDown() override;
  const std::string& dir() const { return dir_; }

 private:
  std::string scratch_;
  std::string dir_;
};

}  // namespace kestra_test
