// The touch driver's mask event and the kernel's wake-up sources (see
// touch_driver.h).
#include "board/touch_driver.h"

#include <atomic>

#include "board/board.h"
#include "board/bridge_services.h"
#include "os/sync_api.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

constexpr WCHAR kMaskEventName[] = u"EventMaskTouch";
constexpr DWORD kEnableWake = 0x010100A0;
constexpr DWORD kDisableWake = 0x010100A4;
constexpr std::uint32_t kWakeSources = 64;

struct WakeShared {
  std::atomic<std::uint64_t> enabled;  // bit n: system interrupt n
};

WakeShared* Wake() {
  static AreaSlot slot;
  return static_cast<WakeShared*>(SharedArea(slot, "wake_sources", sizeof(WakeShared)));
}

// The kernel answers for the interrupts it knows; the input is the system
// interrupt number, 4 bytes.
BOOL ChangeWake(LPVOID in, DWORD in_size, bool enable) {
  if (in == nullptr || in_size < sizeof(DWORD)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD sysintr = 0;
  __builtin_memcpy(&sysintr, in, sizeof sysintr);
  if (sysintr == 0 || sysintr >= kWakeSources) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t bit = std::uint64_t{1} << sysintr;
  if (enable) {
    Wake()->enabled.fetch_or(bit);
  } else {
    Wake()->enabled.fetch_and(~bit);
  }
  return TRUE;
}

const bool g_registered = [] {
  RegisterBridgeService(kEnableWake, [](LPVOID in, DWORD in_size, LPVOID, DWORD, LPDWORD) {
    return ChangeWake(in, in_size, true);
  });
  RegisterBridgeService(kDisableWake, [](LPVOID in, DWORD in_size, LPVOID, DWORD, LPDWORD) {
    return ChangeWake(in, in_size, false);
  });
  return true;
}();

}  // namespace

bool TouchEventsMasked() {
  // Opened by name: the driver holds the event, so it is there to be opened.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kMaskEventName);
  if (event == nullptr) return false;
  const bool masked = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return masked;
}

bool WakeSourceEnabled(std::uint32_t sysintr) {
  return sysintr < kWakeSources && (Wake()->enabled.load() >> sysintr & 1) != 0;
}

void ProvisionTouchDriver() {
  Wake()->enabled = 0;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kMaskEventName);
  if (event == nullptr) return;
  ResetEvent(event);
  sim::os::HoldForSystemImage(event);
  CloseHandle(event);
}

}  // namespace sim::board
