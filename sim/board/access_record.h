// Stamping and recording a register access: inline, because the board's
// register path does both on every access while it records. Taking a new
// piece of the ring and joining a board stay out of line (trace.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/board_internal.h"
#include "board/trace.h"
#include "os/process_id.h"

namespace sim::board {

// A register access as its piece of the ring keeps it: the process is the
// piece's, and the block and offset follow from the physical address.
struct PackedAccess {
  std::uint64_t clock;
  std::uint32_t physical;
  std::uint32_t value;
  std::uint32_t previous;
  std::uint32_t comparand;
  std::uint32_t step;
  std::uint8_t width;
  AccessKind kind;
  std::uint16_t unused;
};
static_assert(sizeof(PackedAccess) == 32, "two records to a cache line");
static_assert(offsetof(PackedAccess, physical) == 8 && offsetof(PackedAccess, step) == 24 &&
                  offsetof(PackedAccess, width) == 28 && offsetof(PackedAccess, kind) == 29,
              "the ring's record layout");

// What a piece holds now, in one word its writer stores after each record:
// the piece's number plus 1 above kPieceCountBits, the records written below.
constexpr unsigned kPieceCountBits = 16;
constexpr std::uint64_t PieceState(std::uint64_t number, std::uint32_t count) {
  return number << kPieceCountBits | count;
}

namespace detail {

// This process's clock. Its threads share it: an access of one thread is
// ordered before every later one of the process, whatever passed between
// the threads (the accesses of a held block counting as one, made at the
// first of them).
extern std::atomic<std::uint64_t> g_clock;
// The board generation this process's clock has caught up with.
extern std::atomic<std::uint64_t> g_joined;
void JoinClock(std::uint64_t generation);

// The piece of the ring the calling thread writes into: valid while the
// board's generation, the process id and the count of clears are those it
// was taken with, and it has room.
struct RecordPiece {
  std::uint64_t generation;
  std::uint32_t pid;
  std::uint32_t used;
  std::uint64_t clears;
  std::uint64_t number;  // the piece's number plus 1
  PackedAccess* slots;
  std::atomic<std::uint64_t>* state;             // PieceState of the place it holds
  const std::atomic<std::uint64_t>* clears_now;  // the board's count of clears
};
constexpr std::uint32_t kPieceSlots = 256;  // two pages
[[gnu::tls_model("initial-exec")]] extern constinit thread_local RecordPiece t_piece;
void TakeRecordPiece(RecordPiece& piece, std::uint64_t generation, std::uint32_t pid);

}  // namespace detail

// The clock of an access to an object whose clock word is object_clock,
// called under the object's lock: both clocks move to one past the larger.
inline std::uint64_t Tick(std::atomic<std::uint64_t>& object_clock) {
  const std::uint64_t generation = detail::g_board_generation.load(std::memory_order_acquire);
  if (detail::g_joined.load(std::memory_order_relaxed) != generation) detail::JoinClock(generation);
  // The floor is the clock of processes that left the board: what they did
  // comes before what is done now.
  const std::uint64_t other = std::max(object_clock.load(std::memory_order_relaxed),
                                       g_view.header->clock_floor.load(std::memory_order_relaxed));
  std::uint64_t mine = detail::g_clock.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    next = std::max(mine, other) + 1;
  } while (!detail::g_clock.compare_exchange_weak(mine, next, std::memory_order_relaxed));
  object_clock.store(next, std::memory_order_relaxed);
  return next;
}

// Makes sure the calling thread's piece is one it may write into now, with
// room for a record.
inline detail::RecordPiece& CurrentPiece() {
  detail::RecordPiece& p = detail::t_piece;
  const std::uint64_t generation = detail::g_board_generation.load(std::memory_order_acquire);
  const std::uint32_t pid = sim::os::ProcessId();
  if (p.generation != generation || p.pid != pid || p.used == detail::kPieceSlots ||
      p.clears_now->load(std::memory_order_acquire) != p.clears) {
    detail::TakeRecordPiece(p, generation, pid);
  }
  return p;
}

// Writes an access stamped with clock and step into piece p, which has room,
// and publishes it.
inline void WriteRecord(detail::RecordPiece& p, std::uint64_t clock, std::uint32_t step,
                        std::uint32_t physical, unsigned width, AccessKind kind,
                        std::uint32_t value, std::uint32_t previous, std::uint32_t comparand) {
  PackedAccess& r = p.slots[p.used];
  r.clock = clock;
  r.physical = physical;
  r.value = value;
  r.previous = previous;
  r.comparand = comparand;
  r.step = step;
  r.width = static_cast<std::uint8_t>(width);
  r.kind = kind;
  ++p.used;
  p.state->store(PieceState(p.number, p.used), std::memory_order_release);
}

// An access stamped with clock and step (the pid is this process's).
inline void RecordAccess(std::uint64_t clock, std::uint32_t step, std::uint32_t physical,
                         unsigned width, AccessKind kind, std::uint32_t value,
                         std::uint32_t previous, std::uint32_t comparand) {
  WriteRecord(CurrentPiece(), clock, step, physical, width, kind, value, previous, comparand);
}

// The same for a 32-bit access of a block the thread holds, whose piece was
// made current as the hold began (CurrentPiece): only its room is looked at.
inline void RecordHeldAccess(std::uint64_t clock, std::uint32_t step, std::uint32_t physical,
                             AccessKind kind, std::uint32_t value, std::uint32_t previous,
                             std::uint32_t comparand) {
  detail::RecordPiece& p = detail::t_piece;
  if (p.used == detail::kPieceSlots) detail::TakeRecordPiece(p, p.generation, p.pid);
  WriteRecord(p, clock, step, physical, 32, kind, value, previous, comparand);
}

}  // namespace sim::board
