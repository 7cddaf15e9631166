#include "os/sync_table.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/board_check.h"
#include "board/disk_space.h"
#include "os/sync_api.h"

namespace sim::os::sync {
namespace {

constexpr char kMagic[8] = {'K', 'S', 'Y', 'N', 'C', 'T', 'B', 'L'};
constexpr std::uint32_t kLayout = 3;

// "sync.area": a board created anew drops it with its other shared areas.
constexpr const char* kFileName = "/sync.area";

struct Mapping {
  dev_t device;
  ino_t inode;
  Area* area;
};

struct Mappings {
  std::mutex lock;
  std::vector<Mapping> list;
};

Mappings& M() {
  static Mappings* m = new Mappings;  // lives until the process ends
  return *m;
}

void InitRobustMutex(pthread_mutex_t* m, int type) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, type);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Lays the table anew unless it is one of this layout from this boot. Runs
// under the file's lock, so two processes never do it at once. A file just
// made is zeroes already: clearing it again would only give each of its
// pages a disk block.
void Prepare(Area* area, bool fresh) {
  char boot_id[40];
  ReadBootId(boot_id);
  if (std::memcmp(area->magic, kMagic, sizeof kMagic) == 0 && area->layout == kLayout &&
      std::memcmp(area->boot_id, boot_id, sizeof boot_id) == 0) {
    return;
  }
  if (!fresh) std::memset(static_cast<void*>(area), 0, sizeof(Area));
  InitRobustMutex(&area->lock, PTHREAD_MUTEX_NORMAL);
  std::memcpy(area->boot_id, boot_id, sizeof boot_id);
  area->layout = kLayout;
  std::memcpy(area->magic, kMagic, sizeof kMagic);
}

Area* Map(const std::string& path, std::vector<Mapping>& list) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  Area* area = nullptr;
  struct stat st {};
  if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0) {
    for (const Mapping& m : list) {
      if (m.device == st.st_dev && m.inode == st.st_ino) area = m.area;
    }
    // The table's blocks are reserved before it is mapped: a write into a
    // hole on a full disk would end the process with a bus error.
    if (area == nullptr && sim::board::ReserveBlocks(fd, 0, sizeof(Area)) &&
        (static_cast<std::size_t>(st.st_size) >= sizeof(Area) ||
         ::ftruncate(fd, sizeof(Area)) == 0)) {
      void* p = ::mmap(nullptr, sizeof(Area), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        // The table is reached an object here and there: reading ahead would
        // fill the page cache with the zeroes of a new file's holes.
        ::madvise(p, sizeof(Area), MADV_RANDOM);
        area = static_cast<Area*>(p);
        sim::board::NoteMapping(p, sizeof(Area), path);
        Prepare(area, st.st_size == 0);
        list.push_back({st.st_dev, st.st_ino, area});
      }
    }
  }
  // The mapping keeps the open file alive, so closing alone would not let go
  // of the file's lock.
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return area;
}

// The start time of a process in clock ticks since boot, 0 when it is gone.
std::uint64_t StartTime(std::int32_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The command name in parentheses may hold spaces; the fields after it
  // start with the state (field 3); the start time is field 22.
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return 0;
  for (int field = 2; field < 22 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
  return p == nullptr ? 0 : std::strtoull(p + 1, nullptr, 10);
}

struct Process {
  std::int32_t pid;
  std::uint64_t start_time;
};

Process Me() {
  // Cached per process; a forked child finds the pid changed and looks again.
  static thread_local Process cached{0, 0};
  const std::int32_t pid = static_cast<std::int32_t>(::getpid());
  if (cached.pid != pid) cached = Process{pid, StartTime(pid)};
  return cached;
}

bool Alive(const ProcessRef& ref, const Process& me) {
  if (ref.pid == kSystemImagePid) return true;
  if (ref.pid == me.pid) return ref.start_time == me.start_time;
  return StartTime(ref.pid) == ref.start_time && ref.start_time != 0;
}

bool Held(Object& o) {
  for (const ProcessRef& r : TakenRefs(&o)) {
    if (r.handles != 0) return true;
  }
  return false;
}

// Lays a slot anew with the given serial. Only the places of processes ever
// taken are cleared: the others are zeroes still, and clearing them again
// would give their pages disk blocks.
void ClearObject(Object& o, std::uint32_t serial) {
  const std::uint32_t refs = std::min(o.refs_used, kProcessRefs);
  std::memset(static_cast<void*>(&o), 0, offsetof(Object, refs));
  std::memset(static_cast<void*>(o.refs), 0, refs * sizeof(ProcessRef));
  o.serial = serial;
}

// Frees an object no process holds a handle on. A mutex still owned by a
// live thread loses its name at once but keeps its place until that thread
// ends: its lock is on that thread's robust list and must not be laid anew
// under it.
void FreeIfUnheld(Object& o) {
  if (o.kind == kFree || Held(o)) return;
  if (o.kind == kMutex) {
    const int r = pthread_mutex_trylock(&o.lock);
    if (r == EOWNERDEAD) pthread_mutex_consistent(&o.lock);
    if (r != 0 && r != EOWNERDEAD) {
      o.name[0] = 0;
      return;
    }
    pthread_mutex_unlock(&o.lock);
  }
  ClearObject(o, o.serial + 1);
}

// The slots in use, and maybe some freed since (see Area::used).
std::span<Object> Taken(Area* area) {
  return std::span<Object>(area->objects, std::min(area->used, kObjects));
}

// Drops the handles of processes that have ended, then the objects nobody
// holds any more.
void Sweep(Area* area) {
  const Process me = Me();
  for (Object& o : Taken(area)) {
    if (o.kind == kFree) continue;
    for (ProcessRef& r : TakenRefs(&o)) {
      if (r.handles != 0 && !Alive(r, me)) r = ProcessRef{};
    }
    FreeIfUnheld(o);
  }
}

bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a != 0 || *b != 0; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

timespec Add(timespec t, std::uint64_t ns) {
  ns += static_cast<std::uint64_t>(t.tv_nsec);
  t.tv_sec += static_cast<time_t>(ns / 1000000000u);
  t.tv_nsec = static_cast<long>(ns % 1000000000u);
  return t;
}

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* at,
           std::uint32_t mask) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, at, nullptr, mask);
}

}  // namespace

Area* CurrentArea() {
  const std::string path = sim::board::Directory() + kFileName;
  Mappings& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    for (const Mapping& mapping : m.list) {
      if (mapping.device == st.st_dev && mapping.inode == st.st_ino) return mapping.area;
    }
  }
  return Map(path, m.list);
}

AreaLock::AreaLock(Area* area) : area_(area) {
  Lock();
}
AreaLock::~AreaLock() {
  Unlock();
}
void AreaLock::Lock() {
  if (held_) return;
  // A process that died inside the lock left at most one small change half
  // made; the table stays usable.
  if (pthread_mutex_lock(&area_->lock) == EOWNERDEAD) pthread_mutex_consistent(&area_->lock);
  held_ = true;
}
void AreaLock::Unlock() {
  if (!held_) return;
  pthread_mutex_unlock(&area_->lock);
  held_ = false;
}

void ReadBootId(char (&id)[sizeof Area::boot_id]) {
  std::memset(id, 0, sizeof id);
  // The id and its newline, as one line of the file, in one read.
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = ::read(fd, id, sizeof id - 1);
  ::close(fd);
  if (n <= 0) return;
  // What follows the line is not the id.
  if (const void* end = std::memchr(id, '\n', static_cast<std::size_t>(n))) {
    const std::size_t kept = static_cast<std::size_t>(static_cast<const char*>(end) - id) + 1;
    std::memset(id + kept, 0, sizeof id - kept);
  }
}

void InitSharedMutex(pthread_mutex_t* mutex, int type) {
  InitRobustMutex(mutex, type);
}

Thread Self() {
  static std::atomic<std::uint32_t> next_serial{1};
  static thread_local std::uint32_t serial = next_serial.fetch_add(1);
  return Thread{static_cast<std::int32_t>(::getpid()), static_cast<std::int32_t>(::gettid()),
                serial};
}

bool SameThread(const Thread& a, const Thread& b) {
  return a.pid == b.pid && a.tid == b.tid && a.serial == b.serial;
}

Object* Live(Area* area, std::uint32_t index, std::uint32_t serial) {
  if (index >= kObjects) return nullptr;
  Object& o = area->objects[index];
  return o.kind != kFree && o.serial == serial ? &o : nullptr;
}

Object* FindNamed(Area* area, const char16_t* name) {
  Sweep(area);
  for (Object& o : Taken(area)) {
    if (o.kind != kFree && o.name[0] != 0 && SameName(o.name, name)) return &o;
  }
  return nullptr;
}

Object* Allocate(Area* area, Kind kind, const char16_t* name) {
  Object* slot = nullptr;
  for (int pass = 0; pass < 2 && slot == nullptr; ++pass) {
    if (pass == 1) Sweep(area);
    for (Object& o : Taken(area)) {
      if (o.kind == kFree) {
        slot = &o;
        break;
      }
    }
    if (slot == nullptr && area->used < kObjects) slot = &area->objects[area->used++];
  }
  if (slot == nullptr) return nullptr;
  ClearObject(*slot, slot->serial);
  slot->kind = kind;
  for (std::uint32_t i = 0; name != nullptr && name[i] != 0 && i + 1 < kNameChars; ++i) {
    slot->name[i] = name[i];
  }
  if (kind == kMutex) InitRobustMutex(&slot->lock, PTHREAD_MUTEX_ERRORCHECK);
  return slot;
}

std::span<ProcessRef> TakenRefs(Object* object) {
  return std::span<ProcessRef>(object->refs, std::min(object->refs_used, kProcessRefs));
}

ProcessRef* FreeRef(Object* object) {
  for (ProcessRef& r : TakenRefs(object)) {
    if (r.handles == 0) return &r;
  }
  if (object->refs_used >= kProcessRefs) return nullptr;
  return &object->refs[object->refs_used++];
}

bool AddRef(Object* object) {
  const Process me = Me();
  for (ProcessRef& r : TakenRefs(object)) {
    if (r.handles != 0 && r.pid == me.pid && r.start_time == me.start_time) {
      ++r.handles;
      return true;
    }
  }
  ProcessRef* empty = FreeRef(object);
  if (empty == nullptr) {
    // Every place taken: those of processes that ended come free.
    for (ProcessRef& r : TakenRefs(object)) {
      if (r.handles != 0 && !Alive(r, me)) r = ProcessRef{};
    }
    empty = FreeRef(object);
  }
  if (empty == nullptr) return false;
  *empty = ProcessRef{me.pid, 1, me.start_time};
  return true;
}

void DropRef(Object* object) {
  const Process me = Me();
  for (ProcessRef& r : TakenRefs(object)) {
    if (r.handles != 0 && r.pid == me.pid && r.start_time == me.start_time) {
      if (--r.handles == 0) r = ProcessRef{};
      break;
    }
  }
  FreeIfUnheld(*object);
}

void WakeEventWaiters(Area* area) {
  area->changes.fetch_add(1);
  Futex(&area->changes, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

Deadline DeadlineAfter(DWORD milliseconds) {
  Deadline d;
  if (milliseconds == 0) {
    d.immediate = true;
  } else if (milliseconds == INFINITE) {
    d.infinite = true;
  } else {
    // Simulated milliseconds pass scale times faster than real ones.
    const std::uint64_t real_ns =
        static_cast<std::uint64_t>(milliseconds) * 1000000u / sim::board::TimeScale();
    ::clock_gettime(CLOCK_MONOTONIC, &d.at);
    d.at = Add(d.at, real_ns);
  }
  return d;
}

bool WaitForChange(Area* area, std::uint32_t seen, const Deadline& deadline) {
  if (deadline.immediate) return false;
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time.
  const long r = Futex(&area->changes, FUTEX_WAIT_BITSET, seen,
                       deadline.infinite ? nullptr : &deadline.at, FUTEX_BITSET_MATCH_ANY);
  return !(r == -1 && errno == ETIMEDOUT);
}

}  // namespace sim::os::sync

namespace sim::os {

bool SyncTableIsSound(const std::string& dir, std::string* why) {
  using sync::Area;
  const std::string path = dir + sync::kFileName;
  const char* name = sync::kFileName + 1;
  int fd = -1;
  struct stat st {};
  const auto file = sim::board::OpenOptionalFile(path, name, &fd, &st, why);
  if (file != sim::board::OptionalFile::kPresent) {
    return file == sim::board::OptionalFile::kAbsent;  // absent: made on first use
  }
  auto damaged = [&](const char* what) {
    *why = std::string(name) + " is damaged (" + what + ")";
    return false;
  };
  // What a process reads of the table before it takes the table's lock, as
  // it is in the file; the lock is read a second time when it looks wrong,
  // since its word may change while it is judged.
  constexpr std::size_t kHead = offsetof(Area, objects);
  constexpr std::size_t kLockWord = offsetof(Area, lock) + offsetof(pthread_mutex_t, __data.__lock);
  alignas(Area) unsigned char head[kHead];
  // Under the file's lock, so that a table being laid is seen laid or not;
  // closing the file lets go of it.
  const bool seen = ::flock(fd, LOCK_SH) == 0 && ::fstat(fd, &st) == 0;
  const bool read = seen && static_cast<std::size_t>(st.st_size) >= kHead &&
                    ::pread(fd, head, kHead, 0) == static_cast<ssize_t>(kHead);
  // Made but never laid (the magic goes in last): the first process to use
  // it lays it.
  if (seen && st.st_size == 0) {
    ::close(fd);
    return true;
  }
  if (!read) {
    ::close(fd);
    return damaged("too short");
  }
  char magic[sizeof sync::kMagic];
  std::uint32_t layout = 0;
  std::memcpy(magic, head + offsetof(Area, magic), sizeof magic);
  std::memcpy(&layout, head + offsetof(Area, layout), sizeof layout);
  constexpr char kNoMagic[sizeof sync::kMagic] = {};
  // A lock word that changed since the head was read is a lock in use.
  auto lock_moved = [&] {
    unsigned char now[sizeof(int)];
    return ::pread(fd, now, sizeof now, kLockWord) == static_cast<ssize_t>(sizeof now) &&
           std::memcmp(now, head + kLockWord, sizeof now) != 0;
  };
  // A table of another boot or build holds no object of a running process:
  // the first process to use it lays it anew, whatever it holds. Only a
  // table that does not look sound asks which boot it is from.
  auto of_another_boot = [&] {
    char table_boot_id[sizeof Area::boot_id];
    std::memcpy(table_boot_id, head + offsetof(Area, boot_id), sizeof table_boot_id);
    char boot_id[sizeof Area::boot_id];
    sync::ReadBootId(boot_id);
    return layout != sync::kLayout || std::memcmp(table_boot_id, boot_id, sizeof boot_id) != 0;
  };
  const bool whole =
      layout == sync::kLayout && static_cast<std::size_t>(st.st_size) == sizeof(Area);
  bool sound = true;
  if (std::memcmp(magic, kNoMagic, sizeof kNoMagic) == 0) {
    // Never laid.
  } else if (std::memcmp(magic, sync::kMagic, sizeof sync::kMagic) != 0) {
    sound = damaged("no magic");
  } else if (whole && (sim::board::SharedLockIsSound(
                           *reinterpret_cast<const pthread_mutex_t*>(head + offsetof(Area, lock)),
                           PTHREAD_MUTEX_NORMAL, dir + "/board.bin") ||
                       lock_moved())) {
    // Sound for this boot, and laid anew by the first user if of another.
  } else if (of_another_boot()) {
    // Laid anew by the first process to use it.
  } else if (!whole) {
    sound = damaged("its size is wrong");
  } else {
    sound = damaged("table lock");
  }
  ::close(fd);
  return sound;
}

}  // namespace sim::os
