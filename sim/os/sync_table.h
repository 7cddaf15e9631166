// The board-wide table of named and unnamed mutexes and events. It lives in a
// file of the board directory mapped into every process of the board, so a
// mutex taken in one process blocks a thread of another, and an event set in
// one wakes a waiter in the other.
//
// One process-shared robust lock guards the table. A waiter on an event
// sleeps on a futex word that every change of an event bumps; a futex keeps no
// waiter state in the table, so a process killed while waiting leaves nothing
// behind. A mutex carries its own robust process-shared pthread mutex that the
// owning thread holds while it owns the mutex: the kernel releases it when
// that thread or its process dies, and the next waiter learns of it
// (EOWNERDEAD) without polling.
#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/ce_types.h"

namespace sim::os::sync {

constexpr std::uint32_t kObjects = 256;
constexpr std::uint32_t kNameChars = 260;  // MAX_PATH, the terminator included
// As many processes as a board can run may hold handles on one object.
constexpr std::uint32_t kProcessRefs = 1024;

// The calling thread as a mutex owner. Thread ids come back once threads
// end, so each thread of a process also draws a number of its own.
struct Thread {
  std::int32_t pid;
  std::int32_t tid;
  std::uint32_t serial;
};

enum Kind : std::uint32_t { kFree = 0, kMutex = 1, kEvent = 2 };

// The handles one process holds on an object. A process is named by its pid
// and its start time, so that a pid reused by a later process is not taken
// for the one that died.
// The drivers of the system image, which hold their objects for as long as
// the module runs.
constexpr std::int32_t kSystemImagePid = -1;

struct ProcessRef {
  std::int32_t pid;
  std::uint32_t handles;
  std::uint64_t start_time;
};

struct Object {
  std::uint32_t kind;
  std::uint32_t serial;  // changes whenever the slot is freed
  char16_t name[kNameChars];
  std::uint32_t waiting;  // threads waiting now

  // Mutex: lock is held by the owning thread for as long as it owns the
  // mutex; owner and count say who that is and how often it took it.
  pthread_mutex_t lock;
  Thread owner;
  std::uint32_t count;

  // Event. Each waiter draws a ticket; a pulse of a manual-reset event frees
  // every ticket below release_below, a pulse of an auto-reset event lets
  // pulses_pending waiters with tickets below pulse_below go.
  std::uint32_t manual_reset;
  std::uint32_t signalled;
  std::uint32_t data;
  std::uint32_t pulses_pending;
  std::uint64_t next_ticket;
  std::uint64_t release_below;
  std::uint64_t pulse_below;

  // The places ever taken, the first ones: every place after them is free,
  // so that a search reads only the processes that used the object.
  std::uint32_t refs_used;
  ProcessRef refs[kProcessRefs];

  // The order of the board's records (board/trace.h): carried from the
  // thread that releases or sets the object to the one that takes it.
  std::uint64_t clock;
};

struct Area {
  char magic[8];
  std::uint32_t layout;
  char boot_id[40];  // a table from an earlier boot of the host is laid anew
  pthread_mutex_t lock;
  std::atomic<std::uint32_t> changes;  // futex word bumped by every event change
  // The slots ever taken, the first ones: every slot after them is free, so
  // a search reads only the part of the table in use.
  std::uint32_t used;
  Object objects[kObjects];
};

// The table of the board this process is attached to, mapped for the rest of
// the process (never unmapped: a dying thread's robust list may point into
// it); null when it cannot be mapped.
Area* CurrentArea();

// Holds the table's lock; may be let go and taken again around a sleep.
class AreaLock {
 public:
  explicit AreaLock(Area* area);
  ~AreaLock();
  AreaLock(const AreaLock&) = delete;
  AreaLock& operator=(const AreaLock&) = delete;
  void Lock();
  void Unlock();

 private:
  Area* area_;
  bool held_ = false;
};

// The host's boot id as a table keeps it (zeroes when it cannot be read).
void ReadBootId(char (&id)[sizeof Area::boot_id]);

// Lays a robust process-shared mutex of the given type (PTHREAD_MUTEX_*), as
// the table's locks are laid.
void InitSharedMutex(pthread_mutex_t* mutex, int type);

// The calling thread.
Thread Self();
bool SameThread(const Thread& a, const Thread& b);

// All of the following need the table's lock.

// The object in slot index while it still is the one of that serial.
Object* Live(Area* area, std::uint32_t index, std::uint32_t serial);
// The named object, after the objects only dead processes held are dropped.
Object* FindNamed(Area* area, const char16_t* name);
// A free slot made into an object of kind with the given name (may be empty),
// or null when the table is full.
Object* Allocate(Area* area, Kind kind, const char16_t* name);
// Counts a handle of this process on the object; false when the object has
// no room for another process.
bool AddRef(Object* object);
// The places of processes' handles in use, and maybe some freed since.
std::span<ProcessRef> TakenRefs(Object* object);
// A free place for a process's handles, or null when every place is taken.
ProcessRef* FreeRef(Object* object);
// Drops a handle of this process and frees the object once no live process
// holds one.
void DropRef(Object* object);

// Wakes every thread waiting on an event of the table.
void WakeEventWaiters(Area* area);

// A time-out of WaitForSingleObject in the board's simulated time, as an
// absolute CLOCK_MONOTONIC time.
struct Deadline {
  bool immediate = false;
  bool infinite = false;
  timespec at{};
};
Deadline DeadlineAfter(DWORD milliseconds);
// Sleeps until the futex word differs from seen, the deadline passes or a
// signal comes; false only when the deadline has passed.
bool WaitForChange(Area* area, std::uint32_t seen, const Deadline& deadline);

}  // namespace sim::os::sync
