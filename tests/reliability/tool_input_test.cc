// The tool's buffers as the export sees them and its refusal of a script
// that is not a file: an export that writes past the bytes asked for is
// caught, and a directory given to run is an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fresh_board.h"
#include "tool_process.h"

namespace {

using kestra_test::RunTool;

class ToolInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = kestra_test::TempDirectory("tool-input");
    board_ = scratch_ + "/board";
    ASSERT_EQ(RunTool({"board", "create", board_}, scratch_).status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }
  std::string scratch_;
  std::string board_;
};

// OEM_AllocPhysMem stores a 32-bit physical address through its last
// argument: four bytes are enough, three are not.
TEST_F(ToolInputTest, AnExportWritingPastTheBytesAskedForIsAFault) {
  const auto fits = RunTool(
      {"--board", board_, "call", "OEM_AllocPhysMem", "0x1000", "4", "0", "0", "buf:4"}, scratch_);
  EXPECT_EQ(fits.status, 0) << fits.err;
  const auto short_buffer = RunTool(
      {"--board", board_, "call", "OEM_AllocPhysMem", "0x1000", "4", "0", "0", "buf:3"}, scratch_);
  // The tool reports it after the call; under the address sanitizer the
  // guard is out of bounds and the sanitizer reports the write itself.
  EXPECT_TRUE(short_buffer.exited);
  EXPECT_NE(short_buffer.status, 0);
  EXPECT_TRUE(short_buffer.err.find("wrote past the 3 bytes of argument 5") != std::string::npos ||
              short_buffer.err.find("AddressSanitizer") != std::string::npos)
      << short_buffer.err;
  const auto short_hex =
      RunTool({"--board", board_, "call", "OEM_AllocPhysMem", "0x1000", "4", "0", "0", "hex:0102"},
              scratch_);
  EXPECT_NE(short_hex.status, 0) << short_hex.err;
}

TEST_F(ToolInputTest, RunRefusesADirectory) {
  const auto o = RunTool({"--board", board_, "run", scratch_}, scratch_);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.err.find("is a directory"), std::string::npos) << o.err;
}

}  // namespace
