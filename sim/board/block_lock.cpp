// The locks of the register blocks that have one of their own (the GPIO
// banks): taken on every access of such a block, so a word of their own
// rather than a robust mutex, whose bookkeeping cost more than the rest of
// the access. The word holds the holder's process id, with kBlockLockWaiting
// while a locker sleeps on it. A process that dies holding it leaves it to
// the next locker that finds the holder gone from the board, with the
// block's state as the dead one left it.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "board/board_internal.h"
#include "os/process_id.h"

namespace sim::board {
namespace {

// Tries before a locker sleeps: a holder keeps a block for well under a
// microsecond.
constexpr int kSpins = 100;
// How long a locker sleeps before it looks whether the holder is still on
// the board.
constexpr timespec kWhile{0, 1000000};

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                   0);
}

bool Take(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::uint32_t mine) {
  return word.compare_exchange_strong(seen, mine, std::memory_order_acquire,
                                      std::memory_order_relaxed);
}

}  // namespace

void LockHeldBlock(BlockLock* lock, std::uint32_t me) {
  std::atomic<std::uint32_t>& word = lock->word;
  for (int spin = 0; spin < kSpins; ++spin) {
    if (word.load(std::memory_order_relaxed) == 0 && Take(word, 0, me)) return;
  }
  // Taken from here on with the mark kept: other lockers may sleep on it.
  const std::uint32_t mine = me | kBlockLockWaiting;
  for (;;) {
    std::uint32_t seen = word.load(std::memory_order_relaxed);
    if (seen == 0) {
      if (Take(word, 0, mine)) return;
      continue;
    }
    const std::uint32_t marked = seen | kBlockLockWaiting;
    if (seen != marked && !word.compare_exchange_strong(seen, marked, std::memory_order_relaxed)) {
      continue;
    }
    if (Futex(&word, FUTEX_WAIT, marked, &kWhile) != 0 && errno == ETIMEDOUT &&
        !ProcessOnBoard(marked & ~kBlockLockWaiting) && Take(word, marked, mine)) {
      return;
    }
  }
}

bool TryLockBlock(BlockLock* lock) {
  std::atomic<std::uint32_t>& word = lock->word;
  const std::uint32_t me = sim::os::ProcessId();
  if (Take(word, 0, me)) return true;
  // A holder gone from the board left the block to whoever comes next.
  const std::uint32_t seen = word.load(std::memory_order_relaxed);
  return seen != 0 && !ProcessOnBoard(seen & ~kBlockLockWaiting) &&
         Take(word, seen, me | (seen & kBlockLockWaiting));
}

void WakeBlockLocker(BlockLock* lock) {
  Futex(&lock->word, FUTEX_WAKE, 1, nullptr);
}

}  // namespace sim::board
