// A board on a disk that runs full: no command ends with a fault; each
// works or says the disk is full, with exit 1. A board that cannot be
// created whole leaves nothing, and a firmware update cut short by the full
// disk leaves the old firmware. The disk is a small tmpfs mounted for the
// test, which needs the right to mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fresh_board.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using kestra_test::RunTool;
using kestra_test::ToolOutcome;

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = kestra_test::TempDirectory("full-disk");
    disk_ = scratch_ + "/disk";
    fs::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=160m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    board_ = disk_ + "/board";
    ASSERT_EQ(RunTool({"board", "create", board_}, scratch_).status, 0);
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // Fills the disk until at most leave bytes are free.
  void Fill(std::size_t leave = 0) {
    const int fd = ::open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'x');
    for (;;) {
      const fs::space_info s = fs::space(disk_);
      if (s.available <= leave) break;
      if (::write(fd, chunk.data(), chunk.size()) <= 0) break;
    }
    ::close(fd);
  }
  void Unfill() { fs::remove(disk_ + "/filler"); }

  ToolOutcome Kestra(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--board", board_};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, scratch_);
  }

  std::string scratch_;
  std::string disk_;
  std::string board_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, NoCommandFaultsOnAFullDisk) {
  Fill();
  const std::vector<std::vector<std::string>> commands = {
      {"info"},
      {"gpio", "get", "19"},
      {"call", "SPinGpioInit", "19", "1", "1"},
      {"clock", "get", "cpu"},
      {"trace", "--requests"},
      {"codec", "get", "0x02"},
      {"ttl", "get"},
      {"backlight", "set", "40", "--store"},
      {"opp", "set", "396000000"},
      {"registry", "save"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c[0] + " " + (c.size() > 1 ? c[1] : ""));
    const ToolOutcome o = Kestra(c);
    EXPECT_FALSE(o.hung);
    EXPECT_TRUE(o.exited) << "signal " << o.status - 128;
    EXPECT_EQ(o.err.find("fault ("), std::string::npos) << o.err;
    if (o.status != 0) {
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_FALSE(o.err.empty());
    }
  }
}

// A hive the full disk had no room for: the tool says so, not that the
// writer was late. A first save lays what the board needs for one.
TEST_F(FullDiskTest, ARegistrySaveOnAFullDiskSaysTheDiskIsFull) {
  ASSERT_EQ(Kestra({"registry", "save"}).status, 0);
  Fill();
  const ToolOutcome o = Kestra({"registry", "save"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("no space left on the board's disk (" + board_), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("in time"), std::string::npos) << o.err;
  Unfill();
  const ToolOutcome saved = Kestra({"registry", "save"});
  EXPECT_EQ(saved.status, 0) << saved.err;
}

TEST_F(FullDiskTest, ABoardThatCannotBeCreatedWholeLeavesNothing) {
  for (std::size_t leave : {std::size_t{0}, std::size_t{16384}}) {
    SCOPED_TRACE(leave);
    Fill(leave);
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(disk_)) before.push_back(e.path().string());
    const ToolOutcome o = RunTool({"board", "create", disk_ + "/new"}, scratch_);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find("no space left on the board's disk"), std::string::npos) << o.err;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(disk_)) after.push_back(e.path().string());
    EXPECT_EQ(after.size(), before.size());
    Unfill();
  }
}

// The bootloader region of a new board holds no disk blocks yet: writing it
// needs room the disk runs out of partway.
TEST_F(FullDiskTest, AnUpdateCutShortByTheFullDiskKeepsTheOldFirmware) {
  const std::string old_boot = scratch_ + "/old.bin";
  const std::string new_boot = disk_ + "/new.bin";
  ASSERT_EQ(Kestra({"firmware", "save", "bootloader", old_boot}).status, 0);
  std::ofstream(new_boot, std::ios::binary) << std::string(524288, 'B');
  Fill(128 * 1024);
  const ToolOutcome update = Kestra({"firmware", "update", "bootloader", new_boot});
  EXPECT_EQ(update.status, 1) << update.out << update.err;
  EXPECT_NE(update.err.find("old content"), std::string::npos) << update.err;
  Unfill();
  const ToolOutcome verify = Kestra({"firmware", "verify", "bootloader", old_boot});
  EXPECT_EQ(verify.status, 0) << verify.err;
}

// A board created anew over an old one: the old one's names are gone when
// the command ends, and its room comes back to the disk (the disk holds
// only a few boards: room kept back by each replaced one would fill it).
TEST_F(FullDiskTest, ReplacingABoardGivesTheOldOnesRoomBack) {
  const std::uintmax_t free_with_one = fs::space(disk_).available;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const ToolOutcome o = RunTool({"board", "create", board_, "--force"}, scratch_);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"board"});
  }
  // The room comes back a moment after the command ends.
  std::uintmax_t free_now = 0;
  for (int wait = 0; wait < 500; ++wait) {
    free_now = fs::space(disk_).available;
    if (free_now >= free_with_one) break;
    ::usleep(10000);
  }
  EXPECT_GE(free_now, free_with_one);
  EXPECT_EQ(Kestra({"info"}).status, 0);
}

}  // namespace
