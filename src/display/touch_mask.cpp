// Touch event masking: the touch driver of the system image watches the
// named event "EventMaskTouch" (signalled: touch events are dropped), and the
// kernel enables or disables the touch interrupt as a wake-up source.
#include "display/touch.h"

#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"

namespace kestra {
namespace {

constexpr WCHAR kMaskEventName[] = u"EventMaskTouch";
constexpr WCHAR kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr WCHAR kSysIntrValue[] = u"SysIntr";

constexpr DWORD kMaskEvents = 1u << 0;
constexpr DWORD kNoWakeUp = 1u << 1;

// The touch controller's system interrupt; 0 when the registry names none.
DWORD TouchSysIntr() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, 0, &key) != ERROR_SUCCESS) return 0;
  DWORD sysintr = 0;
  DWORD size = sizeof sysintr;
  if (RegQueryValueExW(key, kSysIntrValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&sysintr),
                       &size) != ERROR_SUCCESS) {
    sysintr = 0;
  }
  RegCloseKey(key);
  return sysintr;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API DWORD WINAPI MaskTouchEvents(DWORD flags) {
  DWORD was_masked = 0;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kMaskEventName);
  const DWORD sysintr = TouchSysIntr();
  if (event != nullptr) {
    was_masked = WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? 1 : 0;
    if ((flags & kMaskEvents) != 0) {
      SetEvent(event);
    } else {
      ResetEvent(event);
    }
    CloseHandle(event);
  }
  if (sysintr != 0) {
    DWORD input = sysintr;
    // The kernel's answer is of no consequence to the caller.
    KernelBridgeIoControl((flags & kNoWakeUp) != 0 ? IOCTL_HAL_DISABLE_WAKE : IOCTL_HAL_ENABLE_WAKE,
                          &input, sizeof input, nullptr, 0, nullptr);
  }
  return was_masked;
}
