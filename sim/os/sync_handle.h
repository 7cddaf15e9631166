// A process's handle on a mutex or an event of the board-wide table.
#pragma once

#include <functional>
#include <memory>

#include "os/handles.h"
#include "os/sync_table.h"

namespace sim::os::sync {

class SyncHandle : public KernelObject {
 public:
  SyncHandle(Area* area, const Object* object);
  ~SyncHandle() override;

  DWORD Wait(DWORD milliseconds) override;

  Kind kind() const { return kind_; }
  Area* area() const { return area_; }
  std::uint32_t index() const { return index_; }
  std::uint32_t serial() const { return serial_; }

  // The object, with the table's lock held, or null (last error
  // ERROR_INVALID_HANDLE) when it is gone. A forked child that uses a handle
  // it inherited counts it for itself here, so that the object stays while
  // the child holds it.
  Object* Resolve();

 private:
  Area* area_;
  std::uint32_t index_;
  std::uint32_t serial_;
  Kind kind_;
  std::int32_t pid_;  // the process that counted this handle on the object
};

// The handle as one of kind, or null with last error ERROR_INVALID_HANDLE.
std::shared_ptr<SyncHandle> HandleOf(HANDLE handle, Kind kind);

// CreateMutexW and CreateEventW: opens the named object of kind, or makes a
// new one and lets init set it up (under the table's lock). Last error is
// ERROR_ALREADY_EXISTS when the name was taken by an object of this kind and
// ERROR_SUCCESS for a new object. Null on failure.
HANDLE CreateObject(Kind kind, LPCWSTR name, const std::function<void(Object*)>& init);

DWORD WaitMutex(SyncHandle& handle, DWORD milliseconds);
DWORD WaitEvent(SyncHandle& handle, DWORD milliseconds);

}  // namespace sim::os::sync
