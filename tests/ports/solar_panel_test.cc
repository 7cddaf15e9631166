// The solar-panel calls: the records the "TTL1:" driver receives and what
// it answers.
#include <gtest/gtest.h>

#include <cstring>

#include "board/faults.h"
#include "board/trace.h"
#include "board/ttl_port.h"
#include "platform/coredll.h"
#include "ports/ports.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;

// Drives the exported solar-panel calls against the simulated board and checks both directions:
// the request record that reaches the driver and the answer copied back to the caller. One test
// calls the library in this process, while the other goes through the kestra tool and then reads
// the board state that the runs left behind.
class SolarPanelTest : public kestra_test::FreshBoard {};

TEST_F(SolarPanelTest, SetSendsTheTwoValuesAndTheTagAndGetReturnsTheDriversAnswer) {
  const HANDLE driver = SolarPanelOpenHandle();
  EXPECT_NE(driver, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SolarPanelOpenHandle(), driver) << "the handle is kept";
  EXPECT_EQ(SolarPanelIoSet(1, 2), 1);
  auto requests = board::DeviceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_STREQ(requests[0].device, "TTL1:");
  EXPECT_EQ(requests[0].code, 0xB0040044u);
  ASSERT_EQ(requests[0].input_size, 12u);
  // Three little-endian 32-bit words: the two arguments 1 and 2, then the tag 0x22.
  const BYTE expected[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0x22, 0, 0, 0};
  EXPECT_EQ(std::memcmp(requests[0].input, expected, 12), 0);
  EXPECT_EQ(board::SolarPanel().first, 1u);
  EXPECT_EQ(board::SolarPanel().second, 2u);

  BYTE answer[16];
  // The fill makes an overrun visible: 12 of the 16 bytes are written, so byte 12 must still read
  // 0xEE.
  std::memset(answer, 0xEE, sizeof answer);
  EXPECT_EQ(SolarPanelIoGet(answer), 12u);
  const BYTE reply[12] = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(answer, reply, 12), 0);
  EXPECT_EQ(answer[12], 0xEE);
  EXPECT_EQ(SolarPanelIoGet(nullptr), 0u);
}

// A fresh process, as the handle is opened once per process.
TEST(SolarPanelDriver, AnAbsentDriverGivesTheInvalidHandleAndZeroResults) {
  kestra_test::ScopedBoard b;
  board::SetFault(board::kFaultTtlDriverAbsent, true);
  const auto open = kestra_test::RunKestra(b.dir(), "call SolarPanelOpenHandle");
  EXPECT_EQ(open.status, 0) << open.out;
  // INVALID_HANDLE_VALUE is -1, printed here as 32 bits.
  EXPECT_NE(open.out.find("0xFFFFFFFF"), std::string::npos) << open.out;
  const auto set = kestra_test::RunKestra(b.dir(), "call SolarPanelIoSet 1 2");
  EXPECT_EQ(set.out, "0x00000000\n");
  EXPECT_EQ(board::SolarPanel().sets, 0u);
}

}  // namespace
