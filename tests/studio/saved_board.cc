/*
 * Saves a prepared board into an archive and gives each test its own restored copy. The archive's
 * constructor creates the board, lets the callback shape it, attaches, saves and detaches. The
 * fixture then restores and attaches before a test, and detaches before deleting the directory
 * afterwards.
 */
#include "saved_board.h"

#include <filesystem>

#include "board/board.h"
#include "board/snapshot.h"
#include "support/fresh_board.h"

namespace kestra_test {

BoardArchive::BoardArchive(const std::function<void(const std::string& dir)>& shape)
    : scratch_(TempDirectory("archive")),
      source_(scratch_ + "/board"),
      path_(scratch_ + "/b.tar.zst") {
  std::string error;
  EXPECT_TRUE(sim::board::Create(source_, {}, "", &error)) << error;
  shape(source_);
  EXPECT_TRUE(sim::board::Attach(source_, &error)) << error;
  EXPECT_TRUE(sim::board::SaveBoard(path_, &error)) << error;
  sim::board::Detach();
}

BoardArchive::~BoardArchive() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

void RestoredBoard::SetUp() {
  scratch_ = TempDirectory("restored");
  dir_ = scratch_ + "/board";
  std::string error;
  ASSERT_TRUE(sim::board::RestoreBoard(Archive().path(), dir_, false, &error)) << error;
  ASSERT_TRUE(sim::board::Attach(dir_, &error)) << error;
}

void RestoredBoard::TearDown() {
  sim::board::Detach();
  std::error_code ec;
  std::filesystem::remove_all(scratch_, ec);
}

}  // namespace kestra_test
