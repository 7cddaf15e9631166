// The touch controller's command protocol as it appears on the bus.
#include <cstring>

#include "i2c_fixture.h"

namespace {

using kestra_test::I2cTest;
namespace board = sim::board;
using board::I2cChip;

constexpr DWORD kTouch = 0x70;  // the board's default: 7-bit 0x38 on bus 2

// The session is opened before each test because a transfer does not open one itself. The record
// is then cleared so that index 0 is the test's own first transfer.
class FocalTechTest : public I2cTest {
 protected:
  void SetUp() override {
    I2cTest::SetUp();
    I2C_Init();
    Clear();
  }
};

TEST_F(FocalTechTest, WriteRegisterSendsCommandRegisterValueAndCheckByte) {
  // The fourth byte is the exclusive or of the three before it: 0xFC ^ 0x3C = 0xC0, and 0xC0 ^
  // 0x10 = 0xD0. It is worked out from the low bytes that are sent, not from the full arguments.
  I2C_FocalTechWriteReg(kTouch, 0x13C, 0x110);  // low bytes: 3C and 10
  const auto t = Transactions();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].ok, 1);
  ASSERT_EQ(t[0].packet_count, 1);
  EXPECT_EQ(t[0].packets[0].address, 0x38);
  EXPECT_EQ(Bytes(t[0].packets[0]), (std::vector<BYTE>{0xFC, 0x3C, 0x10, 0xD0}));
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kTouch, 0x3C), 0x10);
  EXPECT_EQ(board::TouchRejectedWrites(), 0u);
}

TEST_F(FocalTechTest, ReadRegisterAsksForRegisterPlus0x40) {
  board::PokeI2cRegister(I2cChip::kTouch, 0xC0, 0x5A);
  board::PokeI2cRegister(I2cChip::kTouch, 0x3C, 0x10);
  EXPECT_EQ(I2C_FocalTechReadReg(kTouch, 0xC0), 0x5Au);  // 0xC0 + 0x40 wraps to 0x00
  EXPECT_EQ(I2C_FocalTechReadReg(kTouch, 0x3C), 0x10u);
  const auto t = Transactions();
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].packet_count, 2);
  EXPECT_EQ(Bytes(t[0].packets[0]), (std::vector<BYTE>{0xFC, 0x00}));
  EXPECT_EQ(t[0].packets[1].direction, I2C_PACKET_READ);
  EXPECT_EQ(t[0].packets[1].length, 1);
  // Without a wrap 0x3C + 0x40 is 0x7C. A read request is two bytes long and carries no check
  // byte, unlike a write.
  EXPECT_EQ(Bytes(t[1].packets[0]), (std::vector<BYTE>{0xFC, 0x7C}));
}

TEST_F(FocalTechTest, ReportAndVersionRecordsArriveWhole) {
  BYTE report[board::kTouchReportBytes];
  // Every byte differs from its neighbours, so a shifted or short copy fails the comparison. The
  // 0xEE at got[26], one past the record, shows that the copy stops at 26 bytes.
  for (std::size_t i = 0; i < sizeof report; ++i) report[i] = static_cast<BYTE>(i + 1);
  board::SetTouchReport(report);
  BYTE got[32];
  std::memset(got, 0xEE, sizeof got);
  EXPECT_EQ(I2C_FocalTechRead26(kTouch, got), 1u);
  EXPECT_EQ(std::memcmp(got, report, sizeof report), 0);
  EXPECT_EQ(got[26], 0xEE);

  BYTE version[board::kTouchVersionBytes];
  for (std::size_t i = 0; i < sizeof version; ++i) version[i] = static_cast<BYTE>(0x40 + i);
  board::SetTouchVersion(version);
  std::memset(got, 0xEE, sizeof got);
  EXPECT_EQ(i2c_FocalTechReadVersion(kTouch, got), 1u);
  EXPECT_EQ(std::memcmp(got, version, sizeof version), 0);
  EXPECT_EQ(got[23], 0xEE);

  const auto t = Transactions();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(Bytes(t[0].packets[0]), (std::vector<BYTE>{0xF9}));
  EXPECT_EQ(t[0].packets[1].length, 26);
  EXPECT_EQ(Bytes(t[1].packets[0]), (std::vector<BYTE>{0xBB}));
  EXPECT_EQ(t[1].packets[1].length, 23);
}

TEST_F(FocalTechTest, WithNoUsableBusReadsGiveTwoAndNothingIsSent) {
  I2C_SetPort(1);
  // A bus marked absent matters when the session opens its buses, hence the Free and Init after
  // it. Init selects bus 2 again, so the port has to be set a second time.
  board::SetI2cBusAbsent(1, true);
  I2C_Free();
  I2C_Init();
  I2C_SetPort(1);  // bus 1 could not be opened
  Clear();
  BYTE buffer[26];
  // The result 2 stands for no usable bus. A transfer that was tried and failed gives 0 instead,
  // as the next test shows.
  EXPECT_EQ(I2C_FocalTechReadReg(kTouch, 0), 2u);
  EXPECT_EQ(I2C_FocalTechRead26(kTouch, buffer), 2u);
  EXPECT_EQ(i2c_FocalTechReadVersion(kTouch, buffer), 2u);
  I2C_FocalTechWriteReg(kTouch, 0, 0);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(FocalTechTest, AControllerThatDoesNotAnswerLeavesTheCallersBytes) {
  board::SetI2cChipNaks(I2cChip::kTouch, true);
  // With 0x99 in the register, the 0 returned below can only come from the failed transfer.
  board::PokeI2cRegister(I2cChip::kTouch, 0x10, 0x99);
  EXPECT_EQ(I2C_FocalTechReadReg(kTouch, 0x10), 0u);
  BYTE buffer[26];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(I2C_FocalTechRead26(kTouch, buffer), 0u);
  for (BYTE b : buffer) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(I2C_FocalTechRead26(kTouch, nullptr), 0u);
}

TEST_F(FocalTechTest, TheControllerSitsWhereTheBoardSaysAndRefusesABadCheckByte) {
  // The chip moves to bus 1 at 7-bit 0x5C, which is 0xB8 in the 8-bit form the library takes. Bus
  // 2 is still selected for the first write, so nothing answers at the old address.
  board::SetTouchControllerPlace(1, 0x5C);
  I2C_FocalTechWriteReg(kTouch, 0x20, 0x01);
  EXPECT_EQ(Transactions().back().ok, 0);
  I2C_SetPort(1);
  I2C_FocalTechWriteReg(0xB8, 0x20, 0x01);
  EXPECT_EQ(Transactions().back().ok, 1);
  EXPECT_EQ(Transactions().back().bus, 1);
  EXPECT_EQ(I2C_FocalTechReadReg(0xB8, 0x20), 1u);

  // Straight to the vendor's library: a check byte that does not match.
  BYTE bytes[4] = {0xFC, 0x20, 0x07, 0x00};
  // The matching check byte would be 0xFC ^ 0x20 ^ 0x07 = 0xDB, so the 0x00 at the end is refused.
  // The library works out this byte itself, which is why the test opens its own bus handle.
  LONG result = 0;
  I2cPacket p = {};
  p.address = 0x5C;
  p.direction = I2C_PACKET_WRITE;
  p.buffer = bytes;
  p.length = 4;
  p.result = &result;
  I2cTransferBlock block = {&p, 1};
  HANDLE bus = I2COpenHandle(u"I2C1:");
  ASSERT_TRUE(I2CSetMasterMode(bus));
  EXPECT_FALSE(I2CTransfer(bus, &block));
  I2CCloseHandle(bus);
  // Only the bad check byte counts as a rejected write; the earlier write that nobody answered
  // does not. Register 0x20 keeps 0x01 and never takes the 0x07.
  EXPECT_EQ(board::TouchRejectedWrites(), 1u);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kTouch, 0x20), 0x01);
}

}  // namespace
