#include "board/board_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/area_store.h"
#include "board/board_internal.h"
#include "board/faults.h"
#include "board/memory_map.h"
#include "os/process_id.h"

namespace sim::board {
namespace {

// The kernel's marks in a robust lock word (see futex(2)).
constexpr unsigned kFutexTidMask = 0x3FFFFFFF;
constexpr unsigned kFutexOwnerDied = 0x40000000;

// The process of a running thread, or 0 when the thread is gone.
long ProcessOf(unsigned tid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%u/status", tid);
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  // Lock words hold thread ids while marks are kept by process id, so the thread group id is
  // needed; it stays 0 if no such line is found.
  long tgid = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "Tgid: %ld", &tgid) == 1) break;
  }
  std::fclose(f);
  return tgid;
}

// Builds a throwaway mutex with the expected attributes and reads the C library's internal kind
// field, so the comparison covers type, sharing and robustness without spelling out private flag
// bits.
int KindOf(int type) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, type);
  pthread_mutex_t fresh;
  pthread_mutex_init(&fresh, &attr);
  pthread_mutexattr_destroy(&attr);
  const int kind = fresh.__data.__kind;
  pthread_mutex_destroy(&fresh);
  return kind;
}

// Whether the lock word read once shows a lock in order: free, taken over
// from a dead owner, or held by another process attached to the board.
bool LockWordIsSound(unsigned word, const std::string& path) {
  const unsigned tid = word & kFutexTidMask;
  // A dead owner's lock, marked by the kernel: the next locker takes it over.
  if ((word & kFutexOwnerDied) != 0) return true;
  // Free is 0 alone: waiters marked on a lock nobody holds would never be
  // woken.
  if (tid == 0) return word == 0;
  const long process = ProcessOf(tid);
  return process != 0 && process != ::getpid() && ProcessAttached(path, process);
}

unsigned LockWord(const pthread_mutex_t& m) {
  return static_cast<unsigned>(__atomic_load_n(&m.__data.__lock, __ATOMIC_ACQUIRE));
}

}  // namespace

bool MarkAttached(int fd, long process) {
  struct flock mark {};
  mark.l_type = F_RDLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kAttachedMark + process;
  mark.l_len = 1;
  return ::fcntl(fd, F_SETLK, &mark) == 0;
}

bool ProcessMarked(int fd, long process) {
  struct flock probe {};
  // A write lock is probed because a read lock would not conflict with the holder's read lock; the
  // kernel sets l_type to F_UNLCK when nothing conflicts.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kAttachedMark + process;
  probe.l_len = 1;
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Closing the descriptor drops this process's own record locks on the file, so call this before
// MarkAttached; with a mark already set, use ProcessMarked on the open descriptor.
bool ProcessAttached(const std::string& path, long process) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ProcessMarked(fd, process);
  ::close(fd);
  return held;
}

bool SharedLockIsSound(const pthread_mutex_t& m, int type, const std::string& path) {
  if (m.__data.__kind != KindOf(type)) return false;
  const unsigned word = LockWord(m);
  if (LockWordIsSound(word, path)) return true;
  // The owner read may have let go and ended while it was looked for (the
  // kernel marks a lock its dead owner held before the process leaves the
  // board): a word that changed since is a lock in use, not a damaged one.
  return LockWord(m) != word;
}

bool BlockLockIsSound(const BlockLock& lock) {
  const std::uint32_t holder = lock.word.load() & ~kBlockLockWaiting;
  return holder != sim::os::ProcessId();
}

bool HeaderIsSound(const SharedHeader& h, std::size_t file_size, const std::string& path,
                   std::string* why) {
  auto wrong = [&](const char* what) {
    *why = what;
    return false;
  };
  if (file_size != sizeof(SharedHeader)) return wrong("its size is wrong");
  if (std::memcmp(h.magic, kBoardMagic, sizeof h.magic) != 0) return wrong("no board magic");
  if (h.layout != kBoardLayout) return wrong("unknown layout");
  if (h.revision < 1 || h.revision > 3) return wrong("revision out of range");
  std::uint64_t known_faults = 0;
  // The accepted bits come from the switch table, so a new fault must be listed there or boards
  // that have it set are refused.
  for (const FaultSwitch& f : FaultSwitches()) known_faults |= f.fault;
  if ((h.faults.load() & ~known_faults) != 0) return wrong("unknown fault switches");
  const std::size_t blocks = Blocks().size();
  // Shifting a 64-bit value by 64 is undefined, hence the guard; with 64 blocks every bit has a
  // block anyway.
  if (blocks < 64 && (h.refused_blocks.load() >> blocks) != 0) {
    return wrong("refused mappings of unknown blocks");
  }
  const std::uint32_t scale = h.time_scale.load();
  if (scale < 1 || scale > kMaxTimeScale) return wrong("time scale out of range");
  if (h.recording.load() > 1) return wrong("recording switch out of range");
  if (!SharedLockIsSound(h.model_lock.mutex, PTHREAD_MUTEX_RECURSIVE, path)) {
    return wrong("model lock");
  }
  if (!SharedLockIsSound(h.interrupt_lock.mutex, PTHREAD_MUTEX_NORMAL, path)) {
    return wrong("interrupt lock");
  }
  for (const BlockLock& lock : h.block_locks) {
    if (!BlockLockIsSound(lock)) return wrong("block lock");
  }
  return true;
}

bool RegisterMemoryIsSound(const std::string& path, std::size_t size) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::size_t>(st.st_size) >= size;
}

OptionalFile OpenOptionalFile(const std::string& path, const char* name, int* fd, struct stat* st,
                              std::string* why) {
  *fd = -1;
  // The common case, a regular file that is not a link, is opened at once
  // and judged by the status of what was opened; anything else the open
  // tells of (a link, a directory, no right to it) is looked at by its name
  // below, as a file that is not regular is.
  const int direct = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (direct >= 0) {
    if (::fstat(direct, st) == 0 && S_ISREG(st->st_mode)) {
      *fd = direct;
      return OptionalFile::kPresent;
    }
    ::close(direct);
  } else if (errno == ENOENT) {
    return OptionalFile::kAbsent;
  }
  // errno is taken at once: building the message may allocate.
  auto fault = [&](const char* what) {
    const int error = errno;
    *why = std::string(name) + what + std::strerror(error);
    return OptionalFile::kFaulty;
  };
  if (::lstat(path.c_str(), st) != 0) return errno == ENOENT ? OptionalFile::kAbsent : fault(": ");
  // Only a link needs a second look, at what it leads to.
  if (S_ISLNK(st->st_mode) && ::stat(path.c_str(), st) != 0) {
    if (errno != ENOENT) return fault(": ");
    *why = std::string(name) + " is a link that leads nowhere";
    return OptionalFile::kFaulty;
  }
  if (!S_ISREG(st->st_mode)) {
    *why = std::string(name) + " is not a file";
    return OptionalFile::kFaulty;
  }
  *fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (*fd < 0) return fault(" cannot be opened: ");
  return OptionalFile::kPresent;
}

bool OptionalFileIsSound(const std::string& path, const char* name, std::string* why) {
  int fd = -1;
  struct stat st {};
  const OptionalFile f = OpenOptionalFile(path, name, &fd, &st, why);
  if (fd >= 0) ::close(fd);
  return f != OptionalFile::kFaulty;
}

bool AreasAreSound(const AreaDirectory& d, std::size_t file_size, std::string* why) {
  auto wrong = [&](const char* what) {
    *why = what;
    return false;
  };
  if (file_size != kAreasFileSize) return wrong("its size is wrong");
  if (std::memcmp(d.magic, kAreasMagic, sizeof d.magic) != 0) return wrong("no areas magic");
  if (d.layout != kAreasLayout) return wrong("unknown layout");
  // Read once, so the value checked against the limit is the one that bounds the loop.
  const std::uint32_t count = d.count.load();
  if (count > kMaxSharedAreas) return wrong("too many areas");
  std::uint64_t end = kFirstAreaOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    const AreaEntry& e = d.entries[i];
    // The terminator must lie inside the field, which keeps the strcmp below within bounds.
    if (e.name[0] == 0 || std::memchr(e.name, 0, sizeof e.name) == nullptr) {
      return wrong("an area without a name");
    }
    // Testing the offset against file_size first keeps the subtraction from wrapping. With 4096
    // bytes and offset 4032, a size of 100 exceeds the 64 left and is refused. Gaps between areas
    // are allowed.
    if (e.offset < end || e.offset % kAreaAlignment != 0 || e.size == 0 || e.offset > file_size ||
        e.size > file_size - e.offset) {
      return wrong("an area out of place");
    }
    end = e.offset + e.size;
    for (std::uint32_t j = 0; j < i; ++j) {
      if (std::strcmp(d.entries[j].name, e.name) == 0) return wrong("an area named twice");
    }
  }
  return true;
}

}  // namespace sim::board
