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

// A register access as its piece of the ring keeps it, in 16 bytes: the
// process is the piece's, the clock counts from the piece's first, and the
// block and offset follow from the physical address. A compare-exchange
// takes a second unit for the values it found and expected.
struct PackedAccess {
  std::uint32_t clock;  // past the piece's first clock
  std::uint32_t physical;
  std::uint32_t value;
  std::uint16_t step;
  std::uint8_t width;
  AccessKind kind;
};
struct PackedOperands {
  std::uint32_t previous;
  std::uint32_t comparand;
  std::uint64_t unused;
};
union PackedUnit {
  PackedAccess access;
  PackedOperands operands;
};
static_assert(sizeof(PackedAccess) == 16 && sizeof(PackedOperands) == 16 &&
                  sizeof(PackedUnit) == 16,
              "four units to a cache line");
static_assert(offsetof(PackedAccess, physical) == 4 && offsetof(PackedAccess, value) == 8 &&
                  offsetof(PackedAccess, step) == 12 && offsetof(PackedAccess, width) == 14 &&
                  offsetof(PackedAccess, kind) == 15 && offsetof(PackedOperands, comparand) == 4,
              "the ring's record layout");

// What a piece holds now, in one word its writer stores after each record:
// the piece's number plus 1 above kPieceCountBits, the units written below.
constexpr unsigned kPieceCountBits = 16;
constexpr std::uint64_t PieceState(std::uint64_t number, std::uint32_t count) {
  return number << kPieceCountBits | count;
}

// The steps of one clock among a hold's accesses: the next access of a
// hold that used them all takes a clock of its own.
constexpr std::uint32_t kMostSteps = 0xFFFF;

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
// board's generation, the process id and its lane's epoch (the clears and
// the lane's lap) are those it was taken with, and it has room. A thread that
// stood still while its lane came round again so takes a new piece rather
// than write into a place another piece holds now.
struct RecordPiece {
  std::uint64_t generation;
  std::uint32_t pid;
  std::uint32_t used;  // units
  std::uint64_t clears;
  std::uint64_t number;  // the piece's number plus 1
  std::uint64_t first;   // the clock its records count from, set by the first
  PackedUnit* units;
  std::atomic<std::uint64_t>* state;             // PieceState of the place it holds
  std::atomic<std::uint64_t>* first_clock;       // first, for readers
  const std::atomic<std::uint64_t>* clears_now;  // its lane's epoch now
};
constexpr std::uint32_t kPieceUnits = 512;  // two pages
[[gnu::tls_model("initial-exec")]] extern constinit thread_local RecordPiece t_piece;
void TakeRecordPiece(RecordPiece& piece, std::uint64_t generation, std::uint32_t pid);

// Whether piece p takes a record of units units at clock.
inline bool Fits(const RecordPiece& p, std::uint32_t units, std::uint64_t clock) {
  return p.used + units <= kPieceUnits && (p.used == 0 || clock - p.first <= 0xFFFFFFFFu);
}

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

constexpr std::uint32_t UnitsOf(AccessKind kind) {
  return kind == AccessKind::kCompareExchange ? 2 : 1;
}

// Makes sure the calling thread's piece is one it may write into now.
inline detail::RecordPiece& CurrentPiece() {
  detail::RecordPiece& p = detail::t_piece;
  const std::uint64_t generation = detail::g_board_generation.load(std::memory_order_acquire);
  const std::uint32_t pid = sim::os::ProcessId();
  if (p.generation != generation || p.pid != pid ||
      p.clears_now->load(std::memory_order_acquire) != p.clears) {
    detail::TakeRecordPiece(p, generation, pid);
  }
  return p;
}

// Writes an access stamped with clock and step into the calling thread's
// piece p (a new one when it has no room for it), and publishes it.
inline void WriteRecord(detail::RecordPiece& p, std::uint64_t clock, std::uint32_t step,
                        std::uint32_t physical, unsigned width, AccessKind kind,
                        std::uint32_t value, std::uint32_t previous, std::uint32_t comparand) {
  const std::uint32_t units = UnitsOf(kind);
  if (!detail::Fits(p, units, clock)) detail::TakeRecordPiece(p, p.generation, p.pid);
  if (p.used == 0) {
    p.first = clock;
    p.first_clock->store(clock, std::memory_order_relaxed);
  }
  PackedAccess& r = p.units[p.used].access;
  r.clock = static_cast<std::uint32_t>(clock - p.first);
  r.physical = physical;
  r.value = value;
  r.step = static_cast<std::uint16_t>(step);
  r.width = static_cast<std::uint8_t>(width);
  r.kind = kind;
  if (units == 2) {
    PackedOperands& o = p.units[p.used + 1].operands;
    o.previous = previous;
    o.comparand = comparand;
  }
  p.used += units;
  p.state->store(PieceState(p.number, p.used), std::memory_order_release);
}

// An access stamped with clock and step (the pid is this process's).
inline void RecordAccess(std::uint64_t clock, std::uint32_t step, std::uint32_t physical,
                         unsigned width, AccessKind kind, std::uint32_t value,
                         std::uint32_t previous, std::uint32_t comparand) {
  WriteRecord(CurrentPiece(), clock, step, physical, width, kind, value, previous, comparand);
}

// The same for a 32-bit access of a block the thread holds, whose piece was
// made current as the hold began (CurrentPiece).
inline void RecordHeldAccess(std::uint64_t clock, std::uint32_t step, std::uint32_t physical,
                             AccessKind kind, std::uint32_t value, std::uint32_t previous,
                             std::uint32_t comparand) {
  WriteRecord(detail::t_piece, clock, step, physical, 32, kind, value, previous, comparand);
}

}  // namespace sim::board
