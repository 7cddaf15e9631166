// CE mutexes: recursive for the owning thread, released only by it, and
// handed to the next waiter as abandoned when the owner ends while owning.
#include <cerrno>

#include "board/trace.h"
#include "os/sync_handle.h"
#include "platform/coredll.h"

namespace sim::os::sync {
namespace {

bool Owns(const Object& o, const Thread& t) {
  return o.count != 0 && SameThread(o.owner, t);
}

// Takes the mutex's lock for the calling thread as a waiter: 0, EOWNERDEAD
// when its last owner died owning it, else a failure or time-out.
int TakeLock(Object* o, const Deadline& deadline) {
  if (deadline.immediate) return pthread_mutex_trylock(&o->lock);
  if (deadline.infinite) return pthread_mutex_lock(&o->lock);
  return pthread_mutex_clocklock(&o->lock, CLOCK_MONOTONIC, &deadline.at);
}

}  // namespace

DWORD WaitMutex(SyncHandle& handle, DWORD milliseconds) {
  const Thread me = Self();
  const Deadline deadline = DeadlineAfter(milliseconds);
  AreaLock lock(handle.area());
  Object* o = handle.Resolve();
  if (o == nullptr) return WAIT_FAILED;
  if (Owns(*o, me)) {
    ++o->count;
    return WAIT_OBJECT_0;
  }
  // The object stays while this process holds the handle, so its lock may be
  // waited on outside the table's lock.
  ++o->waiting;
  lock.Unlock();
  const int r = TakeLock(o, deadline);
  lock.Lock();
  --o->waiting;
  if (r == EOWNERDEAD) pthread_mutex_consistent(&o->lock);
  if (r != 0 && r != EOWNERDEAD) {
    if (r == ETIMEDOUT || r == EBUSY) return WAIT_TIMEOUT;
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  o->owner = me;
  o->count = 1;
  sim::board::HandedOn(o->clock);
  return r == EOWNERDEAD ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

}  // namespace sim::os::sync

using sim::os::sync::AreaLock;
using sim::os::sync::HandleOf;
using sim::os::sync::kMutex;
using sim::os::sync::Object;

extern "C" {

HANDLE WINAPI CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner, LPCWSTR name) {
  // An existing mutex is opened as it is: initial ownership is only given
  // with a new one.
  return sim::os::sync::CreateObject(kMutex, name, [initial_owner](Object* o) {
    if (initial_owner == FALSE || pthread_mutex_trylock(&o->lock) != 0) return;
    o->owner = sim::os::sync::Self();
    o->count = 1;
  });
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto handle = HandleOf(mutex, kMutex);
  if (handle == nullptr) return FALSE;
  AreaLock lock(handle->area());
  Object* o = handle->Resolve();
  if (o == nullptr) return FALSE;
  if (o->count == 0 || !sim::os::sync::SameThread(o->owner, sim::os::sync::Self())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--o->count == 0) {
    o->clock = sim::board::HandOff(o->clock);
    o->owner = sim::os::sync::Thread{};
    pthread_mutex_unlock(&o->lock);
  }
  return TRUE;
}

}  // extern "C"
