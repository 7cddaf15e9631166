// The register transfers, seen as the packets that reach the bus and as the
// state of the chips they reach.
#include <cstring>

#include "i2c_fixture.h"

namespace {

using kestra_test::I2cTest;
namespace board = sim::board;
using board::I2cChip;

constexpr DWORD kPmic = 0x10;
constexpr DWORD kTemperature = 0x9C;
constexpr DWORD kNobody = 0x20;  // 7-bit 0x10: no chip there

// The session is open on bus 2 and the record is empty when a test begins, so the start itself
// adds nothing to the counts.
class TransferTest : public I2cTest {
 protected:
  void SetUp() override {
    I2cTest::SetUp();
    I2C_Init();
    Clear();
  }
  static board::I2cTransaction Only() {
    const auto t = board::I2cTransactions();
    // A fatal assertion cannot be used in a function that returns a value, so a wrong count is
    // only noted. The empty transaction returned below keeps back() from being called on an empty
    // list.
    EXPECT_EQ(t.size(), 1u);
    return t.empty() ? board::I2cTransaction{} : t.back();
  }
};

TEST_F(TransferTest, WriteRandomSendsRegisterAndValueInOnePacket) {
  I2C_WriteRamdon(kPmic, 0x120, 0x1AB);  // only the low bytes go out
  const auto t = Only();
  EXPECT_EQ(t.bus, 2);
  EXPECT_EQ(t.ok, 1);
  ASSERT_EQ(t.packet_count, 1);
  EXPECT_EQ(t.packets[0].address, 0x08);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_WRITE);
  EXPECT_EQ(Bytes(t.packets[0]), (std::vector<BYTE>{0x20, 0xAB}));
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x20), 0xAB);
}

// Bit 0 is ignored and the shifted address is cut to a byte: all of these
// reach the PMIC at 7-bit 0x08.
TEST_F(TransferTest, BitZeroOfTheAddressIsIgnored) {
  I2C_WriteRamdon(0x11, 0x21, 0x5A);
  // Halving 0x211 gives 0x108, and the low byte of that is 0x08; 0x10 gives 0x08 directly.
  for (DWORD address : {0x10u, 0x11u, 0x210u, 0x211u}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(I2C_ReadRandom(address, 0x21), 0x5Au);
  }
  for (const auto& t : Transactions()) EXPECT_EQ(t.packets[0].address, 0x08);
}

TEST_F(TransferTest, ReadRandomWritesTheRegisterThenReadsOneByte) {
  board::PokeI2cRegister(I2cChip::kPmic, 0x35, 0x72);
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0x35), 0x72u);
  const auto t = Only();
  // The register write and the read are two packets of one transaction, not two separate
  // transfers.
  ASSERT_EQ(t.packet_count, 2);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_WRITE);
  EXPECT_EQ(Bytes(t.packets[0]), (std::vector<BYTE>{0x35}));
  EXPECT_EQ(t.packets[1].direction, I2C_PACKET_READ);
  EXPECT_EQ(t.packets[1].length, 1);
}

TEST_F(TransferTest, ReadRandomFromADeviceThatDoesNotAnswerGivesZero) {
  board::SetI2cChipNaks(I2cChip::kPmic, true);
  // The register holds 0x72, so a result of 0 cannot be its contents. Only() has to be called
  // before the second read, which adds another transaction.
  board::PokeI2cRegister(I2cChip::kPmic, 0x35, 0x72);
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0x35), 0u);
  EXPECT_EQ(Only().ok, 0);
  EXPECT_EQ(I2C_ReadRandom(kNobody, 0), 0u);
}

TEST_F(TransferTest, ReadRandomOnAnUnusableBusGivesTwoAndSendsNothing) {
  // The absence takes effect when the session is opened again. The result 2 then means that no
  // transfer was tried, while 0 in the test above means one was tried and failed.
  board::SetI2cBusAbsent(2, true);
  I2C_Free();
  I2C_Init();
  Clear();
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0), 2u);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(TransferTest, BurstWriteSendsTheRegisterAndUpToSixtyOneBytes) {
  BYTE data[80];
  for (int i = 0; i < 80; ++i) data[i] = static_cast<BYTE>(0x80 + i);
  struct Case {
    LONG count;
    bool sent;
  };
  // The longest packet is 62 bytes: the register and 61 data bytes. A count of 0x10001 would look
  // like 1 if cut to 16 bits, and adding one to 0x7FFFFFFF would overflow, so both have to be
  // refused at their full width.
  for (const Case c : {Case{61, true}, Case{0, true}, Case{1, true}, Case{62, false},
                       Case{-1, false}, Case{0x10001, false}, Case{0x7FFFFFFF, false}}) {
    SCOPED_TRACE(c.count);
    Clear();
    I2C_WriteBurst(kPmic, data, 0x40, c.count);
    const auto t = Transactions();
    ASSERT_EQ(t.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    ASSERT_EQ(t[0].packet_count, 1);
    EXPECT_EQ(t[0].packets[0].length, c.count + 1);
    std::vector<BYTE> expected{0x40};
    expected.insert(expected.end(), data, data + c.count);
    EXPECT_EQ(Bytes(t[0].packets[0]), expected);
  }
  // The 61 bytes from the first case are still in place: the later counts of 0 and 1 change
  // nothing but register 0x40, which gets the same value again. The last byte lands in 0x7C, below
  // the page register at 0x7F.
  for (int i = 0; i < 61; ++i) EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x40 + i), data[i]);
}

TEST_F(TransferTest, BurstWriteWithoutDataSendsNothing) {
  // A null pointer is refused only when there are bytes to take from it; with a count of 0 it is
  // not needed.
  I2C_WriteBurst(kPmic, nullptr, 0x40, 4);
  EXPECT_TRUE(Transactions().empty());
  I2C_WriteBurst(kPmic, nullptr, 0x40, 0);  // the register byte alone
  EXPECT_EQ(Only().packets[0].length, 1);
}

TEST_F(TransferTest, WriteReadBuildsOnlyThePacketsItHasPointersFor) {
  const BYTE send[2] = {0x50, 0x11};
  BYTE receive[3] = {};
  // The pointers decide which packets exist, so counts of 1 do not help when both are null.
  EXPECT_EQ(I2C_WriteRead(kPmic, nullptr, 1, nullptr, 1), 0u);
  EXPECT_TRUE(Transactions().empty());

  // The first byte sets the chip's register pointer and the second is stored at 0x50, which leaves
  // the pointer at 0x51. The read without a send packet further down depends on that position.
  EXPECT_EQ(I2C_WriteRead(kPmic, send, 2, nullptr, 0), 1u);
  auto t = Only();
  ASSERT_EQ(t.packet_count, 1);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_WRITE);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x50), 0x11);

  Clear();
  board::PokeI2cRegister(I2cChip::kPmic, 0x51, 0x22);
  EXPECT_EQ(I2C_WriteRead(kPmic, nullptr, 0, receive, 2), 1u);  // goes on from 0x51
  t = Only();
  ASSERT_EQ(t.packet_count, 1);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_READ);
  EXPECT_EQ(receive[0], 0x22);

  Clear();
  // Sending 0x50 alone moves the pointer back without writing, so the read returns 0x11 from 0x50
  // and then 0x22 from 0x51.
  EXPECT_EQ(I2C_WriteRead(kPmic, send, 1, receive, 3), 1u);
  t = Only();
  ASSERT_EQ(t.packet_count, 2);
  EXPECT_EQ(t.packets[1].length, 3);
  EXPECT_EQ(receive[0], 0x11);
  EXPECT_EQ(receive[1], 0x22);
}

TEST_F(TransferTest, WriteReadPassesTheTransferResult) {
  const BYTE send[1] = {0};
  BYTE receive[2] = {0xEE, 0xEE};
  EXPECT_EQ(I2C_WriteRead(kNobody, send, 1, receive, 2), 0u);
  EXPECT_EQ(receive[0], 0xEE);
  EXPECT_EQ(receive[1], 0xEE);
}

// Lengths a packet's 16-bit field cannot carry make no transfer at all.
TEST_F(TransferTest, CountsOutsideSixteenBitsMakeNoTransfer) {
  // The buffer is larger than the biggest count tried, and static because 64 KB is a lot for a
  // stack.
  static BYTE buffer[0x10000 + 0x100];
  // Cut to 16 bits these would pass as 0, 5 and 0xFFFF. Each is tried on the send side and on the
  // receive side, and the calls report the refusal with different values.
  for (LONG count : {LONG{0x10000}, LONG{0x10005}, LONG{-1}}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(I2C_WriteRead(kPmic, buffer, count, buffer, 1), 0u);
    EXPECT_EQ(I2C_WriteRead(kPmic, buffer, 1, buffer, count), 0u);
    EXPECT_EQ(I2C_ReadBurst(kPmic, buffer, 0, count), 2u);
    EXPECT_EQ(I2C_ReadBurstAll(kPmic, buffer, count), 0xFFFFFFFFu);
  }
  EXPECT_TRUE(Transactions().empty());
  // 0xFFFF is the largest length that is still transferred.
  EXPECT_EQ(I2C_ReadBurstAll(kPmic, buffer, 0xFFFF), 1u);
  EXPECT_EQ(Only().packets[0].length, 0xFFFF);
}

TEST_F(TransferTest, ReadBurstStoresAtTheRegisterOffsetUnlessSwitchedOff) {
  for (int i = 0; i < 4; ++i) board::PokeI2cRegister(I2cChip::kPmic, 0x20 + i, 0xA0 + i);
  BYTE buffer[0x30];
  std::memset(buffer, 0xEE, sizeof buffer);
  // With the offset on, the caller's buffer must hold register plus count bytes, here 0x24,
  // although only four are read. Bytes 0 and 0x24 show that nothing outside that range is written.
  EXPECT_EQ(I2C_ReadBurst(kPmic, buffer, 0x20, 4), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[0x20 + i], 0xA0 + i);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(buffer[0x24], 0xEE);
  // The register byte, then the whole count in one read of the same device.
  const auto t = Only();
  ASSERT_EQ(t.packet_count, 2);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_WRITE);
  EXPECT_EQ(Bytes(t.packets[0]), (std::vector<BYTE>{0x20}));
  EXPECT_EQ(t.packets[1].direction, I2C_PACKET_READ);
  EXPECT_EQ(t.packets[1].address, 0x08);
  EXPECT_EQ(t.packets[1].length, 4);
  EXPECT_EQ(Bytes(t.packets[1]), (std::vector<BYTE>{0xA0, 0xA1, 0xA2, 0xA3}));

  std::memset(buffer, 0xEE, sizeof buffer);
  // The 1 returned shows that the offset was on until now. From here the same read fills the
  // buffer from index 0.
  EXPECT_EQ(I2C_BurstReadWithOffset(0), 1u);
  EXPECT_EQ(I2C_ReadBurst(kPmic, buffer, 0x20, 4), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], 0xA0 + i);
  EXPECT_EQ(buffer[4], 0xEE);
  EXPECT_EQ(buffer[0x20], 0xEE);
}

TEST_F(TransferTest, ReadBurstReportsAFailedTransfer) {
  BYTE buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  I2C_BurstReadWithOffset(0);
  board::SetI2cChipNaks(I2cChip::kPmic, true);
  // A failed burst read gives 2, the same as when no bus is usable, whereas a failed ReadRandom
  // gives 0.
  EXPECT_EQ(I2C_ReadBurst(kPmic, buffer, 0, 8), 2u);
  for (BYTE b : buffer) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(I2C_ReadBurst(kPmic, nullptr, 0, 8), 2u);
}

TEST_F(TransferTest, ReadBurstAllGoesOnFromTheDevicesPosition) {
  for (int i = 0; i < 8; ++i) board::PokeI2cRegister(I2cChip::kPmic, 0x60 + i, 0x10 + i);
  // The read is there for its side effect on the chip's pointer. The three bytes then come from
  // 0x61 to 0x63, that is 0x11 to 0x13.
  I2C_ReadRandom(kPmic, 0x60);  // leaves the pointer at 0x61
  Clear();
  BYTE buffer[3] = {};
  EXPECT_EQ(I2C_ReadBurstAll(kPmic, buffer, 3), 1u);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[2], 0x13);
  const auto t = Only();
  ASSERT_EQ(t.packet_count, 1);
  EXPECT_EQ(t.packets[0].direction, I2C_PACKET_READ);
  // Here 0 means that the device did not answer; 0xFFFFFFFF is kept for the case where no transfer
  // could be made.
  EXPECT_EQ(I2C_ReadBurstAll(kNobody, buffer, 3), 0u);
}

TEST_F(TransferTest, PmicPageRegisterSelectsTheUpperRegisters) {
  // Register 0x7F picks the page for registers from 0x80 up. The 0xAB written to 0x90 therefore
  // exists on page 1 only and disappears from view once page 0 is selected again.
  I2C_WriteRamdon(kPmic, 0x7F, 1);
  I2C_WriteRamdon(kPmic, 0x90, 0xAB);
  I2C_WriteRamdon(kPmic, 0x20, 0x25);  // below 0x80: the same on every page
  EXPECT_EQ(board::PmicPage(), 1);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x90, 1), 0xAB);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x90, 0), 0x00);
  I2C_WriteRamdon(kPmic, 0x7F, 0);
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0x90), 0u);
  EXPECT_EQ(I2C_ReadRandom(kPmic, 0x20), 0x25u);
}

TEST_F(TransferTest, TemperatureSensorOnBusOneGivesItsNineBitReading) {
  I2C_SetPort(1);
  struct Case {
    int half_degrees;
    BYTE high, low;
  };
  // The reading is the count of half degrees shifted left by seven, high byte first: 51, or 25.5
  // degrees, gives 0x1980, and -1 gives 0xFF80.
  for (const Case c : {Case{51, 0x19, 0x80}, Case{-1, 0xFF, 0x80}, Case{0, 0, 0}}) {
    board::SetTemperatureHalfDegrees(c.half_degrees);
    const BYTE reg = 0;
    BYTE reading[2] = {0xEE, 0xEE};
    EXPECT_EQ(I2C_WriteRead(kTemperature, &reg, 1, reading, 2), 1u);
    EXPECT_EQ(reading[0], c.high);
    EXPECT_EQ(reading[1], c.low);
  }
  I2C_SetPort(2);
  BYTE reading[2] = {};
  const BYTE reg = 0;
  EXPECT_EQ(I2C_WriteRead(kTemperature, &reg, 1, reading, 2), 0u);  // not on bus 2
  // The failure just before came from the bus and not from the address: once the chip is moved to
  // bus 2, the same call succeeds.
  board::SetI2cChipPlace(I2cChip::kTemperature, 2, 0x4E);
  EXPECT_EQ(I2C_WriteRead(kTemperature, &reg, 1, reading, 2), 1u);
  EXPECT_EQ(reading[0], 0x00);
}

TEST_F(TransferTest, ATransferThatFailsOnTheBusTouchesNothing) {
  board::PokeI2cRegister(I2cChip::kPmic, 0x30, 0x44);
  // One transfer on bus 2 is set to fail, and the read below uses it up.
  board::FailI2cTransfers(2, 1);
  BYTE buffer[2] = {0xEE, 0xEE};
  EXPECT_EQ(I2C_ReadBurstAll(kPmic, buffer, 2), 0u);
  EXPECT_EQ(buffer[0], 0xEE);
  I2C_WriteRamdon(kPmic, 0x30, 0x55);  // the fault is used up: this one goes
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x30), 0x55);
  board::FailI2cTransfers(2, board::kI2cAlways);
  I2C_WriteRamdon(kPmic, 0x30, 0x66);
  I2C_WriteRamdon(kPmic, 0x30, 0x77);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kPmic, 0x30), 0x55);
  for (const auto& t : Transactions()) {
    // Four transfers are on record, and the write of 0x55 is the only one expected to succeed. The
    // second byte of a write packet is its value, which is how that one is told apart.
    if (t.packets[0].bytes[1] != 0x55) {
      EXPECT_EQ(t.ok, 0);
      EXPECT_EQ(t.packets[0].result, board::kI2cPacketBusError);
    }
  }
}

class Mx6xTransferTest : public TransferTest {
 protected:
  // Only the board's variant changes; the session start and the cleared record come from the
  // parent fixture.
  sim::board::BoardConfig Config() const override {
    sim::board::BoardConfig c;
    c.variant = 0x6D783678;  // 'mx6x'
    return c;
  }
};

TEST_F(Mx6xTransferTest, RegulatorDeviceAnswersOnlyOnMx6xBoards) {
  // Address 0x64 is 7-bit 0x32. The next test makes the same write on the default board, where
  // nothing answers.
  I2C_WriteRamdon(0x64, 0x36, 50);
  EXPECT_EQ(I2C_ReadRandom(0x64, 0x36), 50u);
  EXPECT_EQ(board::PeekI2cRegister(I2cChip::kRegulator, 0x36), 50);
}

TEST_F(TransferTest, RegulatorDeviceIsAbsentOnOtherBoards) {
  I2C_WriteRamdon(0x64, 0x36, 50);
  EXPECT_EQ(Only().ok, 0);
  // A missing chip is recorded as a packet without acknowledgement, which is a different result
  // from the bus error of a failed transfer.
  EXPECT_EQ(Only().packets[0].result, board::kI2cPacketNak);
}

}  // namespace
