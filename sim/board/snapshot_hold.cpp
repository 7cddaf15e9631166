/*
 * Holds the file locks, mutexes and block locks of a board together for as long as a BoardHold
 * lives. The constructor lists the locks, then tries them in order; when one is busy it lets go of
 * those it has, waits for that one alone and starts over. Since it never sleeps while holding a
 * lock of the set, it cannot deadlock with processes that take them in another order.
 */
#include "board/snapshot_hold.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/area_store.h"
#include "board/board_internal.h"
#include "os/sync_table.h"

namespace sim::board {
namespace {

// One lock of the set: tried without waiting, waited for alone, let go.
struct Lock {
  enum Kind { kFile, kMutex, kBlock } kind;
  int fd = -1;
  int mode = 0;  // LOCK_SH or LOCK_EX for a file
  pthread_mutex_t* mutex = nullptr;
  BlockLock* block = nullptr;
  bool held = false;

  bool Try() {
    switch (kind) {
      case kFile:
        return ::flock(fd, mode | LOCK_NB) == 0;
      case kMutex: {
        const int r = pthread_mutex_trylock(mutex);
        // The last owner died holding the mutex: this call has it now, but unlocking it without
        // marking it consistent would make it unusable for good.
        if (r == EOWNERDEAD) pthread_mutex_consistent(mutex);
        return r == 0 || r == EOWNERDEAD;
      }
      case kBlock:
        return TryLockBlock(block);
    }
    return false;
  }
  // Sleeps until the lock is free and gives it straight back; the caller must still win it with
  // Try.
  void Wait() {
    switch (kind) {
      case kFile:
        while (::flock(fd, mode) != 0 && errno == EINTR) {
        }
        ::flock(fd, LOCK_UN);
        break;
      case kMutex: {
        const int r = pthread_mutex_lock(mutex);
        if (r == EOWNERDEAD) pthread_mutex_consistent(mutex);
        if (r == 0 || r == EOWNERDEAD) pthread_mutex_unlock(mutex);
        break;
      }
      case kBlock:
        LockBlock(block);
        UnlockBlock(block);
        break;
    }
  }
  void Release() {
    // Backing out walks the whole list, including locks that were not reached.
    if (!held) return;
    held = false;
    switch (kind) {
      case kFile:
        ::flock(fd, LOCK_UN);
        break;
      case kMutex:
        pthread_mutex_unlock(mutex);
        break;
      case kBlock:
        UnlockBlock(block);
        break;
    }
  }
};

}  // namespace

struct BoardHold::Locks {
  std::vector<Lock> list;
  std::vector<int> fds;
  std::string why;
};

BoardHold::BoardHold() : locks_(new Locks) {
  const std::string dir = Directory();
  Locks& l = *locks_;
  // The stores kept in files: the registry (writers take it exclusively),
  // the open-file table and the placement of shared areas.
  struct FileLock {
    const char* name;
    int mode;
  };
  for (const FileLock f : {FileLock{"registry.lock", LOCK_SH}, FileLock{"files.lock", LOCK_EX},
                           FileLock{kAreasFile, LOCK_EX}}) {
    const int fd = ::open((dir + "/" + f.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      l.why = "cannot open " + dir + "/" + f.name + ": " + std::strerror(errno);
      // Nothing is locked yet; the destructor closes the files opened so far.
      return;
    }
    l.fds.push_back(fd);
    l.list.push_back(Lock{Lock::kFile, fd, f.mode});
  }
  if (sim::os::sync::Area* area = sim::os::sync::CurrentArea()) {
    l.list.push_back(Lock{Lock::kMutex, -1, 0, &area->lock});
  }
  SharedHeader* h = Header();
  l.list.push_back(Lock{Lock::kMutex, -1, 0, &h->model_lock.mutex});
  l.list.push_back(Lock{Lock::kMutex, -1, 0, &h->interrupt_lock.mutex});
  for (BlockLock& b : h->block_locks) l.list.push_back(Lock{Lock::kBlock, -1, 0, nullptr, &b});
  // If the fifth lock is busy, the first four are released, the fifth is waited for, and the round
  // begins again at the first. There is no limit on the rounds.
  for (;;) {
    Lock* busy = nullptr;
    for (Lock& lock : l.list) {
      if (!lock.Try()) {
        busy = &lock;
        break;
      }
      lock.held = true;
    }
    if (busy == nullptr) return;
    for (auto it = l.list.rbegin(); it != l.list.rend(); ++it) it->Release();
    busy->Wait();
  }
}

BoardHold::~BoardHold() {
  for (auto it = locks_->list.rbegin(); it != locks_->list.rend(); ++it) it->Release();
  for (int fd : locks_->fds) ::close(fd);
  delete locks_;
}

// An empty reason means the constructor left its loop with every listed lock held.
bool BoardHold::Held(std::string* why) const {
  if (locks_->why.empty()) return true;
  if (why != nullptr) *why = locks_->why;
  return false;
}

}  // namespace sim::board
