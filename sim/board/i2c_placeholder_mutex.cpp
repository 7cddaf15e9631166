// Stand-in named mutexes until the board-wide synchronisation objects land:
// weak definitions, so that the real ones replace them without a change
// here. Each mutex is a robust, recursive, process-shared mutex in a board
// area, found by name: recursive for its owning thread, and an owner that
// dies leaves it abandoned for the next waiter.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "board/board.h"
#include "os/handles.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

// Provides named mutexes that work across processes, and a wait that serves other kernel objects
// too. CreateMutexW has FindOrCreate pick a slot in a shared table, wraps its pthread mutex in a
// new PlaceholderMutex and returns a handle to that. WaitForSingleObject goes through the object's
// virtual Wait, whereas ReleaseMutex accepts only a PlaceholderMutex. Slots are not given back
// here, so the table bounds how many mutexes can be created.
constexpr int kSlots = 32;
constexpr int kNameChars = 64;

struct Slot {
  // 0 is free, 1 is named, 2 was made with a null or empty name.
  std::uint32_t used;
  char16_t name[kNameChars];
  pthread_mutex_t mutex;
};
struct Table {
  Slot slots[kSlots];
};

Table& T() {
  return *static_cast<Table*>(SharedArea("placeholder_mutexes", sizeof(Table)));
}

bool SameName(const char16_t* a, LPCWSTR b) {
  int i = 0;
  for (; i < kNameChars && a[i] != 0; ++i) {
    if (a[i] != b[i]) return false;
  }
  return i < kNameChars && b[i] == 0;
}

class PlaceholderMutex : public sim::os::KernelObject {
 public:
  explicit PlaceholderMutex(pthread_mutex_t* m) : m_(m) {}
  DWORD Wait(DWORD milliseconds) override {
    int r = 0;
    if (milliseconds == INFINITE) {
      r = pthread_mutex_lock(m_);
    } else {
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      // The 64-bit cast matters: 5000 ms is already 5,000,000,000 ns. At a time scale of 10 that
      // shrinks to 500,000,000; added to a tv_nsec of 700,000,000 it carries one second and leaves
      // 200,000,000, as tv_nsec must stay below one second.
      const std::uint64_t ns =
          static_cast<std::uint64_t>(milliseconds) * 1000000u / TimeScale() + deadline.tv_nsec;
      deadline.tv_sec += static_cast<time_t>(ns / 1000000000u);
      deadline.tv_nsec = static_cast<long>(ns % 1000000000u);
      r = pthread_mutex_timedlock(m_, &deadline);
    }
    if (r == 0) return WAIT_OBJECT_0;
    // The caller now owns the mutex and must release it as usual. Without
    // pthread_mutex_consistent, that unlock would make the mutex permanently unusable.
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(m_);
      return WAIT_ABANDONED;
    }
    if (r == ETIMEDOUT) return WAIT_TIMEOUT;
    return WAIT_FAILED;
  }
  bool Release() { return pthread_mutex_unlock(m_) == 0; }

 private:
  // Points into the shared table and is not owned: destroying this object neither unlocks nor
  // destroys the mutex.
  pthread_mutex_t* m_;
};

pthread_mutex_t* FindOrCreate(LPCWSTR name) {
  Table& t = T();
  LockModels();
  Slot* free_slot = nullptr;
  for (Slot& s : t.slots) {
    if (s.used != 0 && name != nullptr && SameName(s.name, name)) {
      UnlockModels();
      return &s.mutex;
    }
    // Only remembers the first free slot; the search goes on because the name may sit in a later
    // one. The lock spans search and setup, so two processes asking for one name share a mutex.
    if (s.used == 0 && free_slot == nullptr) free_slot = &s;
  }
  if (free_slot == nullptr) {
    UnlockModels();
    return nullptr;
  }
  std::memset(free_slot->name, 0, sizeof free_slot->name);
  for (int i = 0; name != nullptr && i + 1 < kNameChars && name[i] != 0; ++i) {
    free_slot->name[i] = name[i];
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&free_slot->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  free_slot->used = name != nullptr && name[0] != 0 ? 1 : 2;
  UnlockModels();
  return &free_slot->mutex;
}

}  // namespace
}  // namespace sim::board

extern "C" {

__attribute__((weak)) HANDLE WINAPI CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner,
                                                 LPCWSTR name) {
  pthread_mutex_t* m = sim::board::FindOrCreate(name);
  if (m == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto object = std::make_shared<sim::board::PlaceholderMutex>(m);
  // An abandoned result also leaves the caller as owner, so it needs no separate handling.
  if (initial_owner) object->Wait(INFINITE);
  return sim::os::InsertHandle(object);
}

__attribute__((weak)) BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  auto m = sim::os::LookupHandleAs<sim::board::PlaceholderMutex>(mutex);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

__attribute__((weak)) DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = sim::os::LookupHandle(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

}  // extern "C"
