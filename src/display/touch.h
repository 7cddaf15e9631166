// Touch event masking and the display's cursor.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// The platform's wake-source requests, with the system interrupt as input.
constexpr DWORD IOCTL_HAL_ENABLE_WAKE = 0x010100A0;
constexpr DWORD IOCTL_HAL_DISABLE_WAKE = 0x010100A4;

// The display driver's cursor escapes.
constexpr int kEscapeCursorOff = 100140;
constexpr int kEscapeCursorOn = 100141;

}  // namespace kestra

extern "C" {
DWORD WINAPI MaskTouchEvents(DWORD flags);
int WINAPI CursorOff();
int WINAPI CursorOn();
}
