// Board-wide kernel objects seen from the simulated board: an event handed
// to a driver (an interrupt's event) must be reachable from any process of
// the board, so it is named by a reference rather than a handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ce_types.h"

namespace sim::os {

// A reference valid in every process of the board; 0 is no object.
using ObjectRef = std::uint64_t;

// The event behind a handle of this process, or 0 when it is not an event.
ObjectRef EventRef(HANDLE event);
// Sets the event as SetEvent does; false when the event no longer exists.
bool SignalEventRef(ObjectRef event);

// How many threads of any process of the board wait on the mutex or event
// behind a handle of this process right now, as a kernel debugger shows it:
// for a test that must know a waiter is blocked before it acts.
std::uint32_t WaitingThreads(HANDLE object);

// Lets the system image's drivers hold the object behind a handle of this
// process for as long as the board lives, as a resident driver holds the
// named events it watches; false when the handle is not a mutex or event.
bool HoldForSystemImage(HANDLE object);

// Whether the table of the board's mutexes and events in dir can be used
// by a process attaching: absent (made on first use), laid by an earlier
// boot (laid anew), or a whole table of this build whose lock is in order.
// A damaged table is left as it is; *why names the fault.
bool SyncTableIsSound(const std::string& dir, std::string* why);

}  // namespace sim::os
