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
// Fires the interrupt: sets its event unless it is masked, disabled or still
// being serviced. True when an event was set.
bool RaiseInterrupt(std::uint32_t sysintr);
// Sets the interrupt's event whatever its state (the kernel's own request).
bool SignalInterruptEvent(std::uint32_t sysintr);

// Drops the registrations made by this process (when it leaves the board).
void DropProcessInterrupts();

}  // namespace sim::board
