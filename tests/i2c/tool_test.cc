// kestra i2c, run as a separate process on the test's board.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/i2c_bus.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;

using kestra_test::ToolRun;

// Takes the board directory on every call, so a run meets whatever earlier runs in the same test
// left on that board.
ToolRun Kestra(const std::string& board_dir, const std::string& args) {
  return kestra_test::RunKestra(board_dir, args);
}

class ToolTest : public ::testing::Test {
 protected:
  kestra_test::ScopedBoard board_;
};

TEST_F(ToolTest, ScanShowsTheGridAndListsTheChipsOfEachBus) {
  // The grid covers 7-bit addresses 0x03 to 0x77: three cells are blank in the first row and the
  // last row stops after eight. The chips at 0x08 and 0x38 are listed below it by their 8-bit
  // form, 0x08 << 1 = 0x10 and 0x38 << 1 = 0x70.
  const ToolRun bus2 = Kestra(board_.dir(), "i2c scan 2");
  EXPECT_EQ(bus2.status, 0) << bus2.out;
  EXPECT_EQ(bus2.out,
            "bus 2: 7-bit addresses (the 8-bit form the exports take is 7-bit << 1)\n"
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
            "00:          -- -- -- -- -- 08 -- -- -- -- -- -- --\n"
            "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "30: -- -- -- -- -- -- -- -- 38 -- -- -- -- -- -- --\n"
            "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "70: -- -- -- -- -- -- -- --\n"
            "bus 2: 0x10 (7-bit 0x08)\n"
            "bus 2: 0x70 (7-bit 0x38)\n");
  const ToolRun bus1 = Kestra(board_.dir(), "i2c scan 1 --7bit");
  EXPECT_NE(bus1.out.find("40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- 4E --\n"),
            std::string::npos)
      << bus1.out;
  EXPECT_NE(bus1.out.find("bus 1: 0x9C (7-bit 0x4E)\n"), std::string::npos) << bus1.out;
}

TEST_F(ToolTest, SetWritesRegistersAndGetReadsThem) {
  // Values go to consecutive registers from 0x20 on and may be hex or decimal, so 44 lands in 0x21
  // and is read back below as 2C.
  const ToolRun set = Kestra(board_.dir(), "i2c set 2 0x10 0x20 0x2B 44");
  EXPECT_EQ(set.status, 0) << set.out;
  // Reads the chip's register from the test process, so the write is checked without relying on
  // the tool's own get.
  EXPECT_EQ(board::PeekI2cRegister(board::I2cChip::kPmic, 0x20), 0x2B);
  EXPECT_EQ(board::PeekI2cRegister(board::I2cChip::kPmic, 0x21), 44);
  const ToolRun get = Kestra(board_.dir(), "i2c get 2 0x10 0x20 2");
  EXPECT_EQ(get.status, 0) << get.out;
  EXPECT_EQ(get.out,
            "bus 2 device 0x10 (7-bit 0x08)\n"
            "       0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
            "0x20: 2B 2C                                              +,\n");
  // The same device by its 7-bit address; rows aligned to 16 registers.
  const ToolRun seven = Kestra(board_.dir(), "i2c get 2 0x08 0x1F 3 --7bit");
  EXPECT_EQ(seven.status, 0) << seven.out;
  EXPECT_NE(seven.out.find("bus 2 device 0x10 (7-bit 0x08)\n"), std::string::npos) << seven.out;
  // Three registers from 0x1F span two rows. Row 0x10 has 15 blank cells of three characters
  // before column f, and 0x20 and 0x21 open the next row.
  EXPECT_NE(seven.out.find("\n0x10:" + std::string(15 * 3, ' ') + " "), std::string::npos)
      << seven.out;
  EXPECT_NE(seven.out.find("\n0x20: 2B 2C "), std::string::npos) << seven.out;
  // The record shows the 8-bit address with the 7-bit one beside it.
  const ToolRun record = Kestra(board_.dir(), "i2c record");
  EXPECT_NE(record.out.find("W 0x10 (7-bit 0x08)"), std::string::npos) << record.out;
}

TEST_F(ToolTest, ADeviceThatDoesNotAnswerAndBadArgumentsFail) {
  const ToolRun nobody = Kestra(board_.dir(), "i2c get 1 0x10 0");
  EXPECT_NE(nobody.status, 0);
  EXPECT_NE(nobody.out.find("0x10 (7-bit 0x08): no answer"), std::string::npos) << nobody.out;
  // One argument is wrong in each: a bus 3, an address above one byte, a value above one byte, a
  // count of zero, and a scan with no bus.
  for (const char* bad : {"i2c get 3 0x10 0", "i2c get 2 0x100 0", "i2c set 2 0x10 0 256",
                          "i2c get 2 0x10 0 0", "i2c scan"}) {
    EXPECT_NE(Kestra(board_.dir(), bad).status, 0) << bad;
  }
}

}  // namespace
