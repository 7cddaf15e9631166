// Touch event masking, seen by the touch driver and the kernel, and the
// display driver's cursor.
#include <gtest/gtest.h>

#include <cstring>

#include "board/display_driver.h"
#include "board/faults.h"
#include "board/touch_driver.h"
#include "board/trace.h"
#include "display/touch.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

namespace board = sim::board;

// MaskTouchEvents has two separate effects: bit 0 of its flags masks events in the touch driver,
// and bit 1 chooses whether the kernel is asked to disable or enable the touch interrupt as a
// wake-up source. The tests observe the first through the board and the second through the
// recorded requests.
class TouchMaskTest : public kestra_test::FreshBoard {
 protected:
  // Returns void because the ASSERT macros need it; a failure leaves this helper but not the
  // calling test.
  static void SetSysIntr(DWORD sysintr) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, nullptr, 0, 0,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"SysIntr", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sysintr),
                             sizeof sysintr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  struct WakeRequest {
    DWORD code;
    DWORD sysintr;
    DWORD input_size;
  };
  // Takes in every recorded device request without filtering by code, so the counts in the tests
  // also show that no other request was sent.
  static std::vector<WakeRequest> WakeRequests() {
    std::vector<WakeRequest> out;
    for (const auto& r : board::DeviceRequests()) {
      DWORD sysintr = 0;
      std::memcpy(&sysintr, r.input, sizeof sysintr);
      out.push_back({r.code, sysintr, r.input_size});
    }
    return out;
  }
};

// Flags 3 leave events masked, which the next call reports as 1; flags 2 have bit 0 clear and so
// unmask them.
TEST_F(TouchMaskTest, TheResultIsTheMaskBeforeTheCall) {
  EXPECT_FALSE(board::TouchEventsMasked());
  EXPECT_EQ(MaskTouchEvents(0), 0u);
  EXPECT_EQ(MaskTouchEvents(1), 0u);
  EXPECT_TRUE(board::TouchEventsMasked());
  EXPECT_EQ(MaskTouchEvents(1), 1u);
  EXPECT_EQ(MaskTouchEvents(3), 1u);
  EXPECT_EQ(MaskTouchEvents(2), 1u);
  EXPECT_FALSE(board::TouchEventsMasked());
  EXPECT_EQ(MaskTouchEvents(0), 0u);
}

TEST_F(TouchMaskTest, TheMaskOutlivesTheProcessThatSetIt) {
  // Set from a child process that has ended by the time of the checks, so the mask cannot be
  // living in the library's own per-process data.
  ASSERT_EQ(kestra_test::RunInChild([] { EXPECT_EQ(MaskTouchEvents(1), 0u); }), 0);
  EXPECT_TRUE(board::TouchEventsMasked());
  EXPECT_EQ(MaskTouchEvents(0), 1u);
}

// Neither 0 nor 2 has bit 0 set, so the wake-up source changes while events stay unmasked. Each
// request carries just the 4-byte interrupt number.
TEST_F(TouchMaskTest, TheTouchInterruptIsMadeAWakeUpSourceOrNot) {
  SetSysIntr(0x15);
  EXPECT_EQ(MaskTouchEvents(0), 0u);
  EXPECT_TRUE(board::WakeSourceEnabled(0x15));
  EXPECT_EQ(MaskTouchEvents(2), 0u);
  EXPECT_FALSE(board::WakeSourceEnabled(0x15));
  EXPECT_FALSE(board::TouchEventsMasked());
  const auto requests = WakeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kestra::IOCTL_HAL_ENABLE_WAKE);
  EXPECT_EQ(requests[0].sysintr, 0x15u);
  EXPECT_EQ(requests[0].input_size, 4u);
  EXPECT_EQ(requests[1].code, kestra::IOCTL_HAL_DISABLE_WAKE);
  EXPECT_EQ(requests[1].sysintr, 0x15u);
}

// A new board's touch key names the touch interrupt: the wake-up path runs
// without any registry set-up.
TEST_F(TouchMaskTest, ANewBoardNamesTheTouchInterrupt) {
  EXPECT_EQ(MaskTouchEvents(2), 0u);
  EXPECT_FALSE(board::WakeSourceEnabled(board::kTouchSysIntr));
  EXPECT_EQ(MaskTouchEvents(0), 0u);
  EXPECT_TRUE(board::WakeSourceEnabled(board::kTouchSysIntr));
  const auto requests = WakeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kestra::IOCTL_HAL_DISABLE_WAKE);
  EXPECT_EQ(requests[0].sysintr, board::kTouchSysIntr);
}

TEST_F(TouchMaskTest, WithoutASysIntrNoKernelRequestIsSent) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &key),
            ERROR_SUCCESS);
  // A new board already has this value, so it must be removed to reach the absent case. A stored
  // 0, tried below, counts as absent too.
  RegDeleteValueW(key, u"SysIntr");
  RegCloseKey(key);
  for (DWORD flags : {0u, 1u, 2u, 3u}) MaskTouchEvents(flags);
  EXPECT_TRUE(WakeRequests().empty());
  SetSysIntr(0);
  for (DWORD flags : {0u, 1u, 2u, 3u}) MaskTouchEvents(flags);
  EXPECT_TRUE(WakeRequests().empty());
  // The last flags were 3, so masking in the driver works even when there is no interrupt to name
  // to the kernel.
  EXPECT_TRUE(board::TouchEventsMasked());
}

// Each test gets its own board, so the cursor starts visible and the escape count starts at zero.
class CursorTest : public kestra_test::FreshBoard {};

TEST_F(CursorTest, TheEscapesSwitchTheCursorAndGiveTheirDisplayContextBack) {
  EXPECT_TRUE(board::Display().cursor_visible);
  EXPECT_EQ(CursorOff(), 1);
  EXPECT_FALSE(board::Display().cursor_visible);
  EXPECT_EQ(CursorOff(), 1);
  EXPECT_EQ(CursorOn(), 1);
  EXPECT_TRUE(board::Display().cursor_visible);
  // Two calls off and one on: the repeated CursorOff still sends its escape although the cursor is
  // already hidden.
  EXPECT_EQ(board::Display().escapes, 3u);
  EXPECT_EQ(board::LiveDeviceContexts(), 0u);
}

TEST_F(CursorTest, AFailedEscapeIsPassedOn) {
  board::SetFault(board::kFaultDisplayEscapesRefused, true);
  EXPECT_EQ(CursorOff(), -1);
  EXPECT_TRUE(board::Display().cursor_visible);
  board::SetFault(board::kFaultDisplayEscapesRefused, false);
  // The display context has to be released on the failing path as well.
  EXPECT_EQ(board::LiveDeviceContexts(), 0u);
}

}  // namespace
