// The touch driver of the system image, as far as the library reaches it:
// it holds the named event "EventMaskTouch" from boot on and drops touch
// events while the event is signalled; and the kernel's wake-up sources,
// which the library enables or disables for the touch interrupt.
#pragma once

#include <cstdint>

namespace sim::board {

// Whether the touch driver drops touch events now.
bool TouchEventsMasked();

// The kernel's wake-up sources: a system interrupt that IOCTL_HAL_ENABLE_WAKE
// named and IOCTL_HAL_DISABLE_WAKE did not name since. Interrupts 0 to 63.
bool WakeSourceEnabled(std::uint32_t sysintr);

// The touch controller's system interrupt, which a new board's registry
// names under HARDWARE\DEVICEMAP\TOUCH "SysIntr".
constexpr std::uint32_t kTouchSysIntr = 0x20;

// Called while a board is provisioned: the driver's event, not signalled.
void ProvisionTouchDriver();

}  // namespace sim::board
