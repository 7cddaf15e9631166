// The host's stand-in for the vendor's I2C library, called directly: bus
// handles, master mode, and transfers that run as one transaction.
#include <cstring>

#include "board/trace.h"
#include "i2c_fixture.h"
#include "platform/coredll.h"

namespace {

using kestra_test::FreshBoard;
namespace board = sim::board;
using board::I2cChip;

// Calls the I2C functions directly and compares two views of each transfer: what the caller gets
// back (return value, read buffers, result words) and what the board records in I2cTransactions().
// The transfer tests open a bus handle, make it a master, point an I2cTransferBlock at an array of
// packets and run the block with one I2CTransfer. Packets hold bare pointers into the test's
// locals, so buffers and result words must outlive the call. Result words start with a marker
// where a test needs to see whether they were written.
class VendorLibraryTest : public FreshBoard {
 protected:
  static I2cPacket Packet(BYTE address, BYTE direction, BYTE* buffer, WORD length, LONG* result) {
    I2cPacket p = {};
    p.address = address;
    p.direction = direction;
    p.buffer = buffer;
    p.length = length;
    p.result = result;
    return p;
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failed open is reported
  // here and the bad handle still goes back to the test.
  HANDLE OpenMaster(const char16_t* name) {
    HANDLE h = I2COpenHandle(name);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(I2CSetMasterMode(h));
    return h;
  }
};

TEST_F(VendorLibraryTest, OnlyTheTwoBusDevicesOpen) {
  // An unused bus number, a foreign prefix and a name without its colon must all be refused.
  for (const char16_t* name : {u"I2C3:", u"OEM1:", u"I2C1", u""}) {
    EXPECT_EQ(I2COpenHandle(name), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(I2COpenHandle(nullptr), INVALID_HANDLE_VALUE);
  // Only bus 1 is marked absent, so the open of bus 2 below also shows that absence counts per
  // bus. Its lower-case name shows that case does not matter.
  board::SetI2cBusAbsent(1, true);
  EXPECT_EQ(I2COpenHandle(u"I2C1:"), INVALID_HANDLE_VALUE);
  HANDLE h = I2COpenHandle(u"i2c2:");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(I2CCloseHandle(h));
  EXPECT_FALSE(I2CCloseHandle(h));
}

TEST_F(VendorLibraryTest, PacketsRunInOrderAsOneTransaction) {
  HANDLE bus = OpenMaster(u"I2C2:");
  // The first byte selects register 0x10; 0xA1 and 0xA2 then land in 0x10 and 0x11. Selecting 0x10
  // again and reading two bytes returns both, so the register number advances with each byte.
  BYTE set[3] = {0x10, 0xA1, 0xA2};
  BYTE select = 0x10;
  BYTE got[2] = {};
  LONG results[3] = {7, 7, 7};
  I2cPacket packets[3] = {Packet(0x08, I2C_PACKET_WRITE, set, 3, &results[0]),
                          Packet(0x08, I2C_PACKET_WRITE, &select, 1, &results[1]),
                          Packet(0x08, I2C_PACKET_READ, got, 2, &results[2])};
  I2cTransferBlock block = {packets, 3};
  EXPECT_TRUE(I2CTransfer(bus, &block));
  EXPECT_EQ(got[0], 0xA1);
  EXPECT_EQ(got[1], 0xA2);
  for (LONG r : results) EXPECT_EQ(r, board::kI2cPacketDone);
  const auto t = board::I2cTransactions();
  // Three packets from one block make one record, not three. ASSERT is needed because t[0] is
  // indexed next.
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].packet_count, 3);
  EXPECT_EQ(t[0].packets[2].bytes[1], 0xA2);
  I2CCloseHandle(bus);
}

TEST_F(VendorLibraryTest, ADeviceThatDoesNotAnswerEndsTheTransaction) {
  HANDLE bus = OpenMaster(u"I2C2:");
  // The register value differs from the 0xEE fill, so a last packet that ran after all would show
  // in second.
  board::PokeI2cRegister(I2cChip::kPmic, 0, 0x10);
  BYTE reg = 0;
  BYTE first[1] = {0xEE};
  BYTE second[1] = {0xEE};
  LONG results[3] = {7, 7, 7};
  // The PMIC answers; nobody sits at 0x11; the last packet never runs.
  I2cPacket packets[3] = {Packet(0x08, I2C_PACKET_WRITE, &reg, 1, &results[0]),
                          Packet(0x11, I2C_PACKET_READ, first, 1, &results[1]),
                          Packet(0x08, I2C_PACKET_READ, second, 1, &results[2])};
  I2cTransferBlock block = {packets, 3};
  EXPECT_FALSE(I2CTransfer(bus, &block));
  EXPECT_EQ(first[0], 0xEE);
  EXPECT_EQ(second[0], 0xEE);
  EXPECT_EQ(results[0], board::kI2cPacketDone);
  EXPECT_EQ(results[1], board::kI2cPacketNak);
  // The caller's word for an unreached packet keeps its 7. Only the board's record marks that
  // packet as not reached.
  EXPECT_EQ(results[2], 7);
  const auto t = board::I2cTransactions();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].ok, 0);
  EXPECT_EQ(t[0].packets[2].result, board::kI2cPacketNotReached);
  I2CCloseHandle(bus);
}

TEST_F(VendorLibraryTest, BadTransfersAndBusesThatAreNotMastersFail) {
  HANDLE bus = I2COpenHandle(u"I2C2:");
  BYTE reg = 0;
  LONG result = 0;
  // The same block is sent before and after master mode is set, so the mode alone explains the
  // different outcome.
  I2cPacket p = Packet(0x08, I2C_PACKET_WRITE, &reg, 1, &result);
  I2cTransferBlock block = {&p, 1};
  EXPECT_FALSE(I2CTransfer(bus, &block));  // not a master yet
  ASSERT_TRUE(I2CSetMasterMode(bus));
  EXPECT_TRUE(I2CTransfer(bus, &block));
  I2cTransferBlock empty = {&p, 0};
  EXPECT_FALSE(I2CTransfer(bus, &empty));
  EXPECT_FALSE(I2CTransfer(bus, nullptr));
  I2cPacket no_buffer = Packet(0x08, I2C_PACKET_READ, nullptr, 1, &result);
  I2cTransferBlock bad = {&no_buffer, 1};
  EXPECT_FALSE(I2CTransfer(bus, &bad));
  // A refused packet still reports through its result word, which this packet shares with p.
  EXPECT_EQ(result, board::kI2cPacketInvalid);
  EXPECT_FALSE(I2CTransfer(INVALID_HANDLE_VALUE, &block));
  EXPECT_FALSE(I2CSetFrequency(bus, 0));
  EXPECT_TRUE(I2CSetFrequency(bus, 400000));
  EXPECT_EQ(board::I2cFrequency(2), 400000u);
  I2CCloseHandle(bus);
}

TEST_F(VendorLibraryTest, RecordingCanBeSwitchedOffAndTheRecordCleared) {
  HANDLE bus = OpenMaster(u"I2C2:");
  BYTE reg = 0;
  // The result pointer may be null; the transfer succeeds without it.
  I2cPacket p = Packet(0x08, I2C_PACKET_WRITE, &reg, 1, nullptr);
  I2cTransferBlock block = {&p, 1};
  board::SetRecording(false);
  EXPECT_TRUE(I2CTransfer(bus, &block));
  EXPECT_TRUE(board::I2cTransactions().empty());
  board::SetRecording(true);
  EXPECT_TRUE(I2CTransfer(bus, &block));
  // One record, not two: the transfer made while recording was off ran but is not added later.
  EXPECT_EQ(board::I2cTransactions().size(), 1u);
  EXPECT_NE(board::Describe(board::I2cTransactions()[0]).find("bus 2 ok"), std::string::npos);
  board::ClearI2cTransactions();
  EXPECT_TRUE(board::I2cTransactions().empty());
  I2CCloseHandle(bus);
}

}  // namespace
