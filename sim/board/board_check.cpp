#include "board/board_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/board_internal.h"
#include "board/faults.h"
#include "board/memory_map.h"

namespace sim::board {
namespace {

// The kernel's marks in a robust lock word (see futex(2)).
constexpr unsigned kFutexTidMask = 0x3FFFFFFF;
constexpr unsigned kFutexOwnerDied = 0x40000000;

bool ThreadRuns(unsigned tid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u", tid);
  return ::access(path, F_OK) == 0;
}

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

}  // namespace

bool SharedLockIsSound(const pthread_mutex_t& m, int type) {
  if (m.__data.__kind != KindOf(type)) return false;
  const unsigned word = static_cast<unsigned>(m.__data.__lock);
  const unsigned tid = word & kFutexTidMask;
  if (tid == 0) return true;
  return (word & kFutexOwnerDied) != 0 || ThreadRuns(tid);
}

bool HeaderIsSound(const SharedHeader& h, std::size_t file_size, std::string* why) {
  auto wrong = [&](const char* what) {
    *why = what;
    return false;
  };
  if (file_size != sizeof(SharedHeader)) return wrong("its size is wrong");
  if (std::memcmp(h.magic, kBoardMagic, sizeof h.magic) != 0) return wrong("no board magic");
  if (h.layout != kBoardLayout) return wrong("unknown layout");
  if (h.revision < 1 || h.revision > 3) return wrong("revision out of range");
  std::uint64_t known_faults = 0;
  for (const FaultSwitch& f : FaultSwitches()) known_faults |= f.fault;
  if ((h.faults.load() & ~known_faults) != 0) return wrong("unknown fault switches");
  const std::size_t blocks = Blocks().size();
  if (blocks < 64 && (h.refused_blocks.load() >> blocks) != 0) {
    return wrong("refused mappings of unknown blocks");
  }
  const std::uint32_t scale = h.time_scale.load();
  if (scale < 1 || scale > kMaxTimeScale) return wrong("time scale out of range");
  if (h.recording.load() > 1) return wrong("recording switch out of range");
  if (!SharedLockIsSound(h.model_lock, PTHREAD_MUTEX_RECURSIVE)) return wrong("model lock");
  return true;
}

bool RegisterMemoryIsSound(const std::string& path, std::size_t size) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::size_t>(st.st_size) >= size;
}

}  // namespace sim::board
