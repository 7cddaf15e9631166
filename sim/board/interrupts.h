// Interrupts as a CE driver sees them: a SYSINTR number tied to an event by
// InterruptInitialize. A source that fires sets the event; the interrupt then
// stays quiet until the driver calls InterruptDone. The table is board-wide,
// so a pin driven by one process reaches the driver waiting in another.
#pragma once

#include <cstdint>

#include "os/sync_api.h"

namespace sim::board {

// GPIO line n (bank × 32 + bit) raises SYSINTR 0x80 + n.
constexpr std::uint32_t kGpioSysintrBase = 0x80;

bool RegisterInterrupt(std::uint32_t sysintr, sim::os::ObjectRef event);
void InterruptDone(std::uint32_t sysintr);
void DisableInterrupt(std::uint32_t sysintr);
void MaskInterrupt(std::uint32_t sysintr, bool masked);
// Fires the interrupt once (an edge): sets its event unless it is masked,
// disabled or still being serviced. True when an event was set.
bool RaiseInterrupt(std::uint32_t sysintr);
// Level-sensitive sources: the state of 32 lines from first_sysintr on (bit n
// is first_sysintr + n). An asserted line fires when it asserts, and again
// whenever its interrupt becomes ready while it is still asserted: at
// InterruptInitialize, InterruptDone and unmasking.
void SetInterruptLines(std::uint32_t first_sysintr, std::uint32_t asserted);
// Sets the interrupt's event whatever its state (the kernel's own request).
bool SignalInterruptEvent(std::uint32_t sysintr);

// Drops the registrations made by this process (when it leaves the board).
void DropProcessInterrupts();

}  // namespace sim::board
