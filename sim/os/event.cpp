// CE events: manual-reset and auto-reset, set, reset and pulse, with a DWORD
// of data kept with the event; and references by which the simulated board
// sets an event from any process (an interrupt's event).
#include <algorithm>

#include "board/power_supply.h"
#include "board/trace.h"
#include "os/devices.h"
#include "os/sync_api.h"
#include "os/sync_handle.h"
#include "platform/coredll.h"

namespace sim::os::sync {
namespace {

// A waiter with the given ticket may go: the event is set (an auto-reset
// event is taken with it), or a pulse came while the waiter waited.
bool Released(Object* o, std::uint64_t ticket) {
  if (o->signalled != 0) {
    if (o->manual_reset == 0) o->signalled = 0;
    return true;
  }
  if (ticket < o->release_below) return true;
  if (o->pulses_pending != 0 && ticket < o->pulse_below) {
    --o->pulses_pending;
    return true;
  }
  return false;
}

void Modify(Area* area, Object* o, DWORD function) {
  if (function != EVENT_RESET) o->clock = sim::board::HandOff(o->clock);
  switch (function) {
    case EVENT_SET:
      o->signalled = 1;
      break;
    case EVENT_RESET:
      o->signalled = 0;
      return;
    case EVENT_PULSE:
      // Frees the threads waiting now (all of them, or one for an auto-reset
      // event) and leaves the event reset.
      o->signalled = 0;
      if (o->manual_reset != 0) {
        o->release_below = o->next_ticket;
      } else {
        o->pulse_below = o->next_ticket;
        o->pulses_pending = std::min(o->pulses_pending + 1, o->waiting);
      }
      break;
  }
  WakeEventWaiters(area);
}

constexpr std::uint64_t kIndexMask = 0xFFFFFFFFu;

}  // namespace

DWORD WaitEvent(SyncHandle& handle, DWORD milliseconds) {
  const Deadline deadline = DeadlineAfter(milliseconds);
  Area* area = handle.area();
  AreaLock lock(area);
  Object* o = handle.Resolve();
  if (o == nullptr) return WAIT_FAILED;
  if (Released(o, o->next_ticket)) {
    sim::board::HandedOn(o->clock);  // the waiter goes on from where the setter was
    return WAIT_OBJECT_0;
  }
  if (deadline.immediate) return WAIT_TIMEOUT;
  const std::uint64_t ticket = o->next_ticket++;
  ++o->waiting;
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    const std::uint32_t seen = area->changes.load();
    lock.Unlock();
    const bool in_time = WaitForChange(area, seen, deadline);
    lock.Lock();
    // The object stays while this process holds the handle.
    if (Released(o, ticket)) {
      sim::board::HandedOn(o->clock);
      result = WAIT_OBJECT_0;
      break;
    }
    if (!in_time) break;
  }
  --o->waiting;
  o->pulses_pending = std::min(o->pulses_pending, o->waiting);
  return result;
}

}  // namespace sim::os::sync

namespace sim::os {

ObjectRef EventRef(HANDLE event) {
  auto handle = LookupHandleAs<sync::SyncHandle>(event);
  if (handle == nullptr || handle->kind() != sync::kEvent) return 0;
  sync::AreaLock lock(handle->area());
  if (handle->Resolve() == nullptr) return 0;
  return static_cast<ObjectRef>(handle->serial()) << 32 | (handle->index() + 1u);
}

bool SignalEventRef(ObjectRef event) {
  if (event == 0) return false;
  sync::Area* area = sync::CurrentArea();
  if (area == nullptr) return false;
  sync::AreaLock lock(area);
  sync::Object* o = sync::Live(area, static_cast<std::uint32_t>((event & sync::kIndexMask) - 1u),
                               static_cast<std::uint32_t>(event >> 32));
  if (o == nullptr || o->kind != sync::kEvent) return false;
  sync::Modify(area, o, EVENT_SET);
  return true;
}

}  // namespace sim::os

using sim::os::sync::AreaLock;
using sim::os::sync::HandleOf;
using sim::os::sync::kEvent;
using sim::os::sync::Object;

extern "C" {

HANDLE WINAPI CreateEventW(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL initial_state,
                           LPCWSTR name) {
  // An existing event is opened as it is, its kind and state kept.
  return sim::os::sync::CreateObject(kEvent, name, [=](Object* o) {
    o->manual_reset = manual_reset != FALSE ? 1 : 0;
    o->signalled = initial_state != FALSE ? 1 : 0;
  });
}

BOOL WINAPI EventModify(HANDLE event, DWORD function) {
  if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto handle = HandleOf(event, kEvent);
  if (handle == nullptr) return FALSE;
  AreaLock lock(handle->area());
  Object* o = handle->Resolve();
  if (o == nullptr) return FALSE;
  sim::os::sync::Modify(handle->area(), o, function);
  // The backlight driver's listeners see its events with their data.
  if (function != EVENT_RESET && sim::board::ListenedEvent(o->name)) {
    sim::board::NoteSystemRequest(function == EVENT_SET ? sim::board::PowerEventKind::kEventSet
                                                        : sim::board::PowerEventKind::kEventPulse,
                                  0, sim::os::Narrow(o->name).c_str(), o->data);
  }
  return TRUE;
}

BOOL WINAPI SetEventData(HANDLE event, DWORD data) {
  auto handle = HandleOf(event, kEvent);
  if (handle == nullptr) return FALSE;
  AreaLock lock(handle->area());
  Object* o = handle->Resolve();
  if (o == nullptr) return FALSE;
  o->data = data;
  return TRUE;
}

DWORD WINAPI GetEventData(HANDLE event) {
  auto handle = HandleOf(event, kEvent);
  if (handle == nullptr) return 0;
  AreaLock lock(handle->area());
  Object* o = handle->Resolve();
  if (o == nullptr) return 0;
  // 0 is also a valid datum; the last error tells them apart.
  SetLastError(ERROR_SUCCESS);
  return o->data;
}

}  // extern "C"
