// Processor and device identification, observed as a caller and through the
// board's record of kernel requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/identity.h"
#include "board/processor.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"
#include "system/processor_table.h"
#include "system/system.h"

namespace {

namespace board = sim::board;
using kestra_test::FreshBoard;
using kestra_test::ScopedBoard;

// The layout the test expects Read_Processor_Id to fill through a plain byte pointer: four 32-bit
// words and a twelve-byte name.
struct Record {
  DWORD jtag_id;
  DWORD main_id;
  DWORD letter;
  DWORD number;
  char name[12];
};
// 4 * 4 + 12 = 28, so there is no padding to shift the fields.
static_assert(sizeof(Record) == 28);

TEST(ProcessorId, TheMainIdRegisterSelectsItsRecord) {
  // main_id is what the board is given and field is what the record must report. They differ when
  // only the match without the revision byte succeeds: 0x6905411A comes back as 0x69054100.
  struct Case {
    std::uint32_t main_id;
    const char* name;
    DWORD jtag_id;
    DWORD field;
    DWORD letter;
    DWORD number;
  };
  const Case cases[] = {
      {0x69054114, "PXA270-C0", 0x49265013, 0x69054114, 'C', 0},
      {0x69052D06, "PXA255-C0", 0x69264013, 0x69052D06, 'C', 0},
      // Not an exact match: matched again without the revision byte.
      {0x6905411A, "PXA270-??", 0x09265013, 0x69054100, '?', 0},
      {0x69052907, "PXA250-??", 0x09264013, 0x69052900, '?', 1},
      // The module's own Cortex-A9 is in no record: the last one answers.
      {board::kCortexA9MainId, "UNKNOWN??", 0, 0, '?', 0},
      {0xFFFFFFFF, "UNKNOWN??", 0, 0, '?', 0},
  };
  for (const Case& c : cases) {
    // The identifier is part of the configuration a board is created with, so each case builds a
    // new board.
    board::BoardConfig config;
    config.main_id = c.main_id;
    ScopedBoard b(config);
    Record r;
    // Filled with 0xEE so that a field or name byte left unwritten cannot pass for a zero.
    std::memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(Read_Processor_Id(reinterpret_cast<BYTE*>(&r)), 1u);
    EXPECT_STREQ(r.name, c.name) << std::hex << c.main_id;
    EXPECT_EQ(r.jtag_id, c.jtag_id) << c.name;
    EXPECT_EQ(r.main_id, c.field) << c.name;
    EXPECT_EQ(r.letter, c.letter) << c.name;
    EXPECT_EQ(r.number, c.number) << c.name;
    // The name is zero-filled to its end.
    const std::string rest(r.name + std::strlen(r.name), r.name + sizeof r.name);
    // Each name here has nine characters, so three of the twelve bytes are left to be zero.
    EXPECT_EQ(rest, std::string(rest.size(), '\0')) << c.name;
  }
}

TEST(ProcessorId, ABoardDefaultsToItsVariantsProcessorAndANullBufferIsLeftAlone) {
  ScopedBoard b;
  EXPECT_EQ(board::MainId(), board::kCortexA9MainId);
  EXPECT_EQ(Read_Processor_Id(nullptr), 1u);
}

class DeviceIdTest : public FreshBoard {
 protected:
  static std::vector<board::DeviceRequest> Requests() { return board::DeviceRequests(); }
};

TEST_F(DeviceIdTest, ModeOneFetchesTheWholeRecordWithItsSizeSetBeforehand) {
  const std::uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  board::SetDeviceIdentifier(id);
  // Four bytes longer than the 36-byte record, so a write past its end lands on a 0xEE that is
  // checked below.
  BYTE buffer[40];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(GetDeviceID(1, buffer), 36);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kestra::IOCTL_HAL_GET_DEVICEID);
  EXPECT_EQ(requests[0].input_size, 0u);
  EXPECT_EQ(requests[0].output_size, 36u);
  DWORD header[5];
  std::memcpy(header, buffer, sizeof header);
  // The words are the total size followed by two pairs of offset and length: 8 bytes at 20 and 8
  // bytes at 28, which end at 36. The two parts touch, so one comparison of 16 bytes from offset
  // 20 covers the whole identifier.
  EXPECT_EQ(header[0], 36u);
  EXPECT_EQ(header[1], 20u);
  EXPECT_EQ(header[2], 8u);
  EXPECT_EQ(header[3], 28u);
  EXPECT_EQ(header[4], 8u);
  EXPECT_EQ(std::memcmp(buffer + 20, id, 16), 0);
  EXPECT_EQ(buffer[36], 0xEE) << "written past the 36 bytes";
}

TEST_F(DeviceIdTest, TheShortFormReportsTheSizeTheKernelNeeds) {
  BYTE buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(GetDeviceID(0, buffer), 36);
  // A mode other than 1, even a negative one, takes the same short form as 0.
  EXPECT_EQ(GetDeviceID(-7, buffer), 36);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The 16 bytes offered are too few for the record, so the request fails, yet the required size
  // still reaches the caller.
  EXPECT_EQ(requests[0].output_size, 16u);
  EXPECT_EQ(requests[0].result, 0u);
  // Cleared, then the size word from the kernel.
  DWORD size = 0;
  std::memcpy(&size, buffer, sizeof size);
  EXPECT_EQ(size, 36u);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

// The kernel goes by the size the caller wrote into the record, as well as
// by the buffer: a record sized short fails with the size it needs.
TEST_F(DeviceIdTest, TheKernelHonoursTheRecordsSizeWord) {
  // Talks to the bridge directly, because the size word and the buffer length have to be chosen
  // independently of each other.
  HANDLE bridge =
      CreateFileW(u"OEM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(bridge, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD size_word;
    DWORD buffer;
    bool ok;
  };
  // Success needs both numbers to be at least 36. A size word of 100 is accepted, 35 is one short,
  // 20 fails although the 40-byte buffer would do, and 36 fails when the buffer is only 20.
  for (const Case c : {Case{36, 36, true}, Case{100, 36, true}, Case{35, 36, false},
                       Case{20, 40, false}, Case{0, 36, false}, Case{36, 20, false}}) {
    SCOPED_TRACE(testing::Message() << c.size_word << " in " << c.buffer);
    BYTE record[40] = {};
    std::memcpy(record, &c.size_word, sizeof c.size_word);
    DWORD returned = 0;
    EXPECT_EQ(DeviceIoControl(bridge, kestra::IOCTL_HAL_GET_DEVICEID, nullptr, 0, record, c.buffer,
                              &returned, nullptr) != FALSE,
              c.ok);
    EXPECT_EQ(returned, 36u);
    DWORD size = 0;
    std::memcpy(&size, record, sizeof size);
    EXPECT_EQ(size, 36u);
    // The record started as zeros, so a non-zero byte 20 means the identifier was written. With a
    // 20-byte buffer this is also the first byte past its end.
    EXPECT_EQ(record[20] != 0, c.ok) << "the identifier only when the record holds it";
  }
  CloseHandle(bridge);
}

TEST_F(DeviceIdTest, ANullBufferFailsWithoutAKernelRequest) {
  // The two forms report a null buffer differently: -4 for the whole record and 0 for the short
  // form.
  EXPECT_EQ(GetDeviceID(1, nullptr), -4);
  EXPECT_EQ(GetDeviceID(0, nullptr), 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DeviceIdTest, TheExtendedCsdOfTheEmmcComesWholeAndUnknownDevicesFail) {
  BYTE block[512];
  std::memset(block, 0xEE, sizeof block);
  // Marks the last byte, so a transfer that stops short of 512 bytes shows up.
  board::SetExtendedCsdByte(511, 0x5A);
  EXPECT_NE(Get_ExtendedCSD(u"DSK1:", block), 0);
  std::uint8_t expected[512];
  board::ExtendedCsd(expected);
  EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0);
  EXPECT_EQ(block[192], 0x06);  // EXT_CSD_REV
  EXPECT_EQ(block[511], 0x5A);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kestra::IOCTL_BRIDGE_GET_EXTENDED_CSD);
  EXPECT_EQ(requests[0].input_size, 12u);  // five characters and the terminator
  EXPECT_EQ(requests[0].output_size, 512u);
  EXPECT_EQ(std::memcmp(requests[0].input, u"DSK1:", 12), 0);

  EXPECT_EQ(Get_ExtendedCSD(u"DSK9:", block), 0);
  // Drops the requests made so far, so the empty list at the end speaks for the two null calls
  // alone.
  board::ClearRecords();
  EXPECT_EQ(Get_ExtendedCSD(nullptr, block), 0);
  EXPECT_EQ(Get_ExtendedCSD(u"DSK1:", nullptr), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
