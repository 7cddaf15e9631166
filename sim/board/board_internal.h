// What the board's own parts share with each other.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "board/board.h"
#include "os/process_id.h"

namespace sim::board {

constexpr char kBoardMagic[8] = {'K', 'E', 'S', 'T', 'R', 'A', 'B', 'D'};
// 3: a lock per register block and one for the interrupt table.
// 4: the block locks are words of their own (BlockLock).
// 5: the shared areas in one file, areas.bin.
// 6: a clock word per block and the clock of processes gone (the records'
//    order), the records in rings per process.
// 7: records of 16 bytes (32 for a compare-exchange), each piece of the
//    ring published by one word.
constexpr std::uint32_t kBoardLayout = 8;

// Register blocks a board can hold: each has a lock of its own here, and a
// bit in refused_blocks. The last lock is that of the accesses outside every
// block.
constexpr int kMaxBlocks = 64;
constexpr int kOutsideBlocks = kMaxBlocks - 1;

// A lock of the board, shared by its processes and robust: a process that
// dies holding one leaves it to the next, with the state as the dead one
// left it (each step under a lock leaves that state whole). Each fills a
// cache line of its own, so that processes working on different parts do
// not slow each other down.
struct alignas(64) SharedLock {
  pthread_mutex_t mutex;
};

// The lock of a register block with a lock of its own, shared and robust as
// SharedLock: 0 when free, else the holder's process id, with
// kBlockLockWaiting while a locker sleeps on it. Beside it the block's clock
// (the order of its recorded accesses, see trace.h), which moves under the
// lock the block's accesses take.
struct alignas(64) BlockLock {
  std::atomic<std::uint32_t> word;
  std::atomic<std::uint64_t> clock;
};
constexpr std::uint32_t kBlockLockWaiting = 0x80000000u;

struct SharedHeader {
  char magic[8];
  std::uint32_t layout;
  std::uint32_t variant;
  std::uint32_t revision;
  std::atomic<std::uint64_t> refused_blocks;
  std::atomic<std::uint64_t> faults;
  std::atomic<std::uint32_t> time_scale;
  std::atomic<std::uint32_t> recording;
  std::atomic<std::uint64_t> clock_floor;  // the clock of the processes that left
  SharedLock model_lock;                   // LockModels: the models without a lock of their own
  SharedLock interrupt_lock;               // the interrupt table
  BlockLock block_locks[kMaxBlocks];
};

void LockShared(SharedLock* lock);
void UnlockShared(SharedLock* lock);
// Taking and letting go of a free block's lock is inline (each is a locked
// instruction, and the block's accesses take it every time); a locker that
// finds it held, and a holder that has a locker to wake, go on out of line.
void LockHeldBlock(BlockLock* lock, std::uint32_t me);
void WakeBlockLocker(BlockLock* lock);
inline void LockBlock(BlockLock* lock) {
  const std::uint32_t me = sim::os::ProcessId();
  std::uint32_t seen = 0;
  if (!lock->word.compare_exchange_strong(seen, me, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
    LockHeldBlock(lock, me);
  }
}
inline void UnlockBlock(BlockLock* lock) {
  if ((lock->word.exchange(0, std::memory_order_release) & kBlockLockWaiting) != 0) {
    WakeBlockLocker(lock);
  }
}
// Takes the block's lock if it is free (or its holder is gone); never waits.
bool TryLockBlock(BlockLock* lock);

// Whether process pid is attached to this process's board (this process
// always is).
bool ProcessOnBoard(std::uint32_t pid);

// This process's mappings of the board it is attached to (all null when
// none), for the register path, which reaches them on every access.
struct View {
  SharedHeader* header;
  std::uint8_t* physical;  // all windows, one after the other
  std::uint64_t physical_size;
};
extern View g_view;

SharedHeader* Header();
// This process's mapping of the board's physical memory (all windows).
std::uint8_t* PhysicalMemory();

// Writes the board's own facts into a new board: the fuse word of the
// revision and the processor variant in the registry.
void ProvisionBoard(const BoardConfig& config);

// Called before this process leaves a board: per-process state that points
// into the board (mappings, interrupt registrations) is dropped.
void DetachHooks();

}  // namespace sim::board
