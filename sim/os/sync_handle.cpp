#include "os/sync_handle.h"

#include <unistd.h>

#include "os/sync_api.h"
#include "platform/coredll.h"

namespace sim::os::sync {
namespace {
constexpr DWORD kErrorFilenameExcedRange = 206;  // a name longer than MAX_PATH
}  // namespace

// Takes no count itself: the caller must hold the lock and have called AddRef, which the
// destructor later balances.
SyncHandle::SyncHandle(Area* area, const Object* object)
    : area_(area),
      index_(static_cast<std::uint32_t>(object - area->objects)),
      serial_(object->serial),
      kind_(static_cast<Kind>(object->kind)),
      pid_(static_cast<std::int32_t>(::getpid())) {}

SyncHandle::~SyncHandle() {
  // A handle inherited through fork and never used by the child was never
  // counted for it.
  if (pid_ != static_cast<std::int32_t>(::getpid())) return;
  // The table's lock is not recursive, so a SyncHandle must not be destroyed by a thread already
  // holding it.
  AreaLock lock(area_);
  if (Object* o = Live(area_, index_, serial_)) DropRef(o);
}

Object* SyncHandle::Resolve() {
  Object* o = Live(area_, index_, serial_);
  if (o == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const auto pid = static_cast<std::int32_t>(::getpid());
  if (pid_ != pid) {
    // pid_ changes only after the count succeeds. If AddRef fails, the destructor still sees a
    // foreign pid and drops nothing.
    if (!AddRef(o)) {
      SetLastError(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    pid_ = pid;
  }
  return o;
}

DWORD SyncHandle::Wait(DWORD milliseconds) {
  return kind_ == kMutex ? WaitMutex(*this, milliseconds) : WaitEvent(*this, milliseconds);
}

std::shared_ptr<SyncHandle> HandleOf(HANDLE handle, Kind kind) {
  auto h = LookupHandleAs<SyncHandle>(handle);
  if (h == nullptr || h->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

HANDLE CreateObject(Kind kind, LPCWSTR name, const std::function<void(Object*)>& init) {
  const bool named = name != nullptr && name[0] != 0;
  if (named) {
    std::uint32_t n = 0;
    while (name[n] != 0 && n < kNameChars) ++n;
    // Allocate would cut a longer name to kNameChars - 1 characters, so it is refused here.
    if (n >= kNameChars) {
      SetLastError(kErrorFilenameExcedRange);
      return nullptr;
    }
  }
  Area* area = CurrentArea();
  if (area == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  // Declared outside the locked block so that its destructor, which takes the lock, cannot run
  // inside it.
  std::shared_ptr<SyncHandle> handle;
  bool exists = false;
  {
    // One lock spans search, creation and init, so two processes cannot both create the name or
    // see it half set up.
    AreaLock lock(area);
    Object* o = named ? FindNamed(area, name) : nullptr;
    exists = o != nullptr;
    if (exists && o->kind != kind) {
      // The name belongs to an object of the other kind.
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!exists) o = Allocate(area, kind, named ? name : nullptr);
    if (o == nullptr || !AddRef(o)) {
      if (o != nullptr) DropRef(o);  // a new object nobody holds goes again
      SetLastError(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    if (!exists) init(o);
    handle = std::make_shared<SyncHandle>(area, o);
  }
  HANDLE h = InsertHandle(std::move(handle));
  // Set last, so that earlier calls cannot overwrite it.
  SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace sim::os::sync

namespace sim::os {

std::uint32_t WaitingThreads(HANDLE object) {
  auto handle = LookupHandleAs<sync::SyncHandle>(object);
  if (handle == nullptr) return 0;
  sync::AreaLock lock(handle->area());
  const sync::Object* o = handle->Resolve();
  return o == nullptr ? 0 : o->waiting;
}

bool HoldForSystemImage(HANDLE object) {
  auto handle = LookupHandleAs<sync::SyncHandle>(object);
  if (handle == nullptr) return false;
  sync::AreaLock lock(handle->area());
  sync::Object* o = handle->Resolve();
  if (o == nullptr) return false;
  for (sync::ProcessRef& r : sync::TakenRefs(o)) {
    if (r.handles != 0 && r.pid == sync::kSystemImagePid) return true;
  }
  sync::ProcessRef* empty = sync::FreeRef(o);
  if (empty == nullptr) return false;
  *empty = sync::ProcessRef{sync::kSystemImagePid, 1, 1};
  return true;
}

}  // namespace sim::os

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = sim::os::LookupHandle(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}
