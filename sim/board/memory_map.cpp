#include "board/memory_map.h"

#include <array>
#include <atomic>
#include <cstring>

#include "board/access_record.h"
#include "board/board_internal.h"
#include "board/memory_map_table.h"
#include "board/trace.h"
#include "platform/registers.h"

namespace sim::board {
namespace {

// Where an access lands: its physical address, the block holding it (-1 for
// none), the offset from the block's start (or its window's), and the
// offset in the backing store. Found once per access, for the behaviour and
// the record alike.
struct Located {
  std::uint32_t physical;
  int block;
  std::uint32_t offset;
  std::uint64_t backing;
};

constexpr int kBlockCount = static_cast<int>(std::size(kBlocks));

// Offset of [physical, physical + size) in the backing store (the windows
// one after the other), or -1 when it is not wholly inside one window.
constexpr std::int64_t BackingOf(std::uint32_t physical, std::uint32_t size) {
  std::int64_t base = 0;
  for (const Window& w : kWindows) {
    // The subtraction is unsigned, so an address below the window wraps to a huge offset and fails
    // the one comparison. Comparing size with the room left avoids an overflowing sum: in a window
    // of 0x1000 bytes, offset 0xFFC takes 4 bytes but not 8.
    const std::uint32_t offset = physical - w.physical;
    if (offset < w.size && size <= w.size - offset) return base + offset;
    base += w.size;
  }
  return -1;
}

// Where each block starts in the backing store.
constexpr auto kBlockBacking = [] {
  std::array<std::uint64_t, std::size(kBlocks)> at{};
  for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
    // Each block has to lie wholly inside one window, since the -1 for an unbacked range would
    // become the largest 64-bit offset here.
    at[i] = static_cast<std::uint64_t>(BackingOf(kBlocks[i].physical, kBlocks[i].size));
  }
  return at;
}();

// Accesses come in runs on one block, so the block found last is tried
// first (a hint shared by the process's threads; any value of it gives the
// same answer).
std::atomic<int> g_last_block{0};

int BlockOf(std::uint32_t physical) {
  // Relaxed order is enough because the hint guards no other data. Only indexes of existing blocks
  // are stored, starting with 0, so it can be used as an index unchecked.
  const int last = g_last_block.load(std::memory_order_relaxed);
  if (physical - kBlocks[last].physical < kBlocks[last].size) return last;
  for (int i = 0; i < kBlockCount; ++i) {
    if (physical - kBlocks[i].physical < kBlocks[i].size) {
      g_last_block.store(i, std::memory_order_relaxed);
      return i;
    }
  }
  return -1;
}

// Where an access lands that is not in the hinted block: at backing in the
// store, at physical, in_window bytes into its window.
Located Place(std::uint64_t backing, std::uint32_t physical, std::uint32_t in_window) {
  const int block = BlockOf(physical);
  // Between blocks there is no block start to count from, so the offset is counted from the window
  // instead.
  const std::uint32_t offset = block < 0 ? in_window : physical - kBlocks[block].physical;
  return {physical, block, offset, backing};
}

// Fills where for a backed physical address; false outside every window.
// Inlined into each access: the hinted block is almost always the one.
[[gnu::always_inline]] inline bool LocatePhysical(std::uint32_t physical, Located* where) {
  // Attaching comes first because the callers go on to use g_view's memory and header with the
  // place found here.
  EnsureAttached();
  const int last = g_last_block.load(std::memory_order_relaxed);
  const std::uint32_t offset = physical - kBlocks[last].physical;
  if (offset < kBlocks[last].size) {
    *where = {physical, last, offset, kBlockBacking[last] + offset};
    return true;
  }
  // Reached when the hint misses. An address inside a window but in no block still succeeds, with
  // block -1, and is then accessed as plain memory.
  std::uint64_t base = 0;
  for (const Window& w : kWindows) {
    const std::uint32_t in_window = physical - w.physical;
    if (in_window < w.size) {
      *where = Place(base + in_window, physical, in_window);
      return true;
    }
    base += w.size;
  }
  return false;
}

// The same for an address in this process's mapping of the board.
[[gnu::always_inline]] inline bool LocateVirtual(const volatile void* address, Located* where) {
  const auto* p = reinterpret_cast<const volatile std::uint8_t*>(address);
  const std::uint8_t* memory = g_view.physical;
  // Without a mapping no pointer belongs to the board, so the accessors fall back on ordinary
  // memory. This path does not attach by itself, unlike LocatePhysical.
  if (memory == nullptr || p < memory ||
      p - memory >= static_cast<std::int64_t>(g_view.physical_size)) {
    return false;
  }
  const auto backing = static_cast<std::uint64_t>(p - memory);
  const int last = g_last_block.load(std::memory_order_relaxed);
  // Works in store offsets, so the hinted block is tested without knowing the physical address. A
  // place before the block wraps to a huge value and misses.
  const std::uint64_t offset = backing - kBlockBacking[last];
  if (offset < kBlocks[last].size) {
    const auto in_block = static_cast<std::uint32_t>(offset);
    *where = {kBlocks[last].physical + in_block, last, in_block, backing};
    return true;
  }
  std::uint64_t base = 0;
  for (const Window& w : kWindows) {
    // base never passes backing, because it only grows by a window's size after backing was found
    // to lie at or beyond that window's end. The difference therefore cannot wrap.
    if (backing - base < w.size) {
      const auto in_window = static_cast<std::uint32_t>(backing - base);
      *where = Place(backing, w.physical + in_window, in_window);
      return true;
    }
    base += w.size;
  }
  return false;
}

[[gnu::always_inline]] inline bool RecordingNow() {
  return g_view.header->recording.load(std::memory_order_relaxed) != 0;
}

// The clock of an access and its step among those of a held block.
struct Stamp {
  std::uint64_t clock = 0;
  std::uint32_t step = 0;
};

[[gnu::always_inline]] inline void Record(Stamp stamp, const Located& where, unsigned width,
                                          AccessKind kind, std::uint32_t value,
                                          std::uint32_t previous = 0, std::uint32_t comparand = 0) {
  RecordAccess(stamp.clock, stamp.step, where.physical, width, kind, value, previous, comparand);
}

// Does no bounds check: where must come from a successful LocatePhysical or LocateVirtual, which
// also means the board is mapped.
template <class T>
T* Cell(const Located& where) {
  return reinterpret_cast<T*>(g_view.physical + where.backing);
}

[[gnu::always_inline]] inline const RegisterModel* ModelOf(const Located& where) {
  return where.block < 0 ? nullptr : kBlocks[where.block].model;
}

// The block whose lock the calling thread holds across several accesses
// (SimRegHold): its accesses take the lock no more, and its 32-bit ones go
// straight to its model.
struct Held {
  std::uintptr_t start = 0;  // the block's first byte in this process's view
  std::uintptr_t size = 0;   // 0 while nothing is held
  int block = -1;
  const Block* held = nullptr;  // kBlocks[block]
  BlockLock* lock = nullptr;    // its lock
  bool recording = false;       // whether the board recorded as the hold began
  // The block held last, and the board generation its view is of: a driver
  // holds the same bank again and again.
  int last = -1;
  std::uintptr_t last_start = 0;
  std::uint64_t last_generation = 0;
  // The stamp of the latest access the thread made while holding it, clock
  // 0 before the first: the accesses of one hold share the clock the first
  // took, with the steps after it. An access of another block ends the run,
  // so the thread's own accesses keep their order.
  Stamp stamp;
};
[[gnu::tls_model("initial-exec")]] thread_local Held t_held;

// The stamp of an access of the held block, whose lock is lock.
[[gnu::always_inline]] inline Stamp HeldStamp(BlockLock& lock) {
  if (t_held.stamp.clock == 0 || t_held.stamp.step == kMostSteps) {
    t_held.stamp = {Tick(lock.clock), 0};
  } else {
    ++t_held.stamp.step;
  }
  return t_held.stamp;
}

// Whether a block's accesses take the board's model lock: those of a model
// with behaviour of its own that shares the lock. A model with nothing but a
// reset leaves every access plain.
[[gnu::always_inline]] inline bool SharesModelLock(const RegisterModel* m) {
  return m != nullptr && !m->own_lock &&
         (m->read != nullptr || m->write != nullptr || m->read_narrow != nullptr ||
          m->write_narrow != nullptr);
}

// The lock of a block's accesses, and the clock word of their records: the
// block's own lock, or the board's model lock for a model that shares it.
// A plain access takes it only while the board records, so that its clock
// moves with the access; with clock set, the access's clock is taken as the
// lock is.
class BlockAccess {
 public:
  [[gnu::always_inline]] BlockAccess(const Located& where, bool clock)
      : lock_(&g_view.header->block_locks[where.block < 0 ? kOutsideBlocks : where.block]) {
    shared_ = SharesModelLock(ModelOf(where));
    if (shared_) {
      LockShared(&g_view.header->model_lock);
    } else if (where.block < 0 || where.block != t_held.block) {
      LockBlock(lock_);
    } else {
      held_ = true;
    }
    if (!clock) return;
    if (!held_) {
      stamp_.clock = Tick(lock_->clock);
      t_held.stamp.clock = 0;
    } else {
      stamp_ = HeldStamp(*lock_);
    }
  }
  [[gnu::always_inline]] ~BlockAccess() {
    if (shared_) {
      UnlockShared(&g_view.header->model_lock);
    } else if (!held_) {
      UnlockBlock(lock_);
    }
  }
  BlockAccess(const BlockAccess&) = delete;
  BlockAccess& operator=(const BlockAccess&) = delete;
  Stamp stamp() const { return stamp_; }

 private:
  BlockLock* lock_;
  bool shared_ = false;
  bool held_ = false;  // by the thread, across accesses
  Stamp stamp_;
};

// A 32-bit word of a modelled block: the model's behaviour at the access,
// plain memory for what the model leaves alone.
class ModelWord {
 public:
  [[gnu::always_inline]] ModelWord(const Block& block, volatile std::uint32_t* regs,
                                   std::uint32_t offset)
      : block_(block), regs_(regs), offset_(offset) {}

  [[gnu::always_inline]] std::uint32_t Read() {
    if (block_.model->read != nullptr) return block_.model->read(block_, offset_, regs_);
    return regs_[offset_ / 4];
  }
  [[gnu::always_inline]] void Write(std::uint32_t value) {
    if (block_.model->write != nullptr) {
      block_.model->write(block_, offset_, value, regs_);
    } else {
      regs_[offset_ / 4] = value;
    }
  }
  [[gnu::always_inline]] std::uint32_t CompareExchange(std::uint32_t exchange,
                                                       std::uint32_t comparand) {
    if (block_.model->compare_exchange != nullptr) {
      return block_.model->compare_exchange(block_, offset_, exchange, comparand, regs_);
    }
    const std::uint32_t found = Read();
    if (found == comparand) Write(exchange);
    return found;
  }
  std::uint32_t ReadNarrow(unsigned width) {
    return block_.model->read_narrow(block_, offset_, width, regs_);
  }
  void WriteNarrow(unsigned width, std::uint32_t value) {
    block_.model->write_narrow(block_, offset_, width, value, regs_);
  }

 protected:
  const Block& block_;
  volatile std::uint32_t* regs_;
  std::uint32_t offset_;
};

// A 32-bit access of a modelled block, under the block's lock.
class ModelAccess : public BlockAccess, public ModelWord {
 public:
  [[gnu::always_inline]] ModelAccess(const Located& where, bool clock)
      : BlockAccess(where, clock),
        ModelWord(kBlocks[where.block],
                  reinterpret_cast<volatile std::uint32_t*>(g_view.physical + where.backing -
                                                            where.offset),
                  where.offset) {}
};

[[gnu::always_inline]] inline bool Modelled(const Located& where, unsigned width) {
  if (width != 32 || (where.physical & 3) != 0) return false;
  const RegisterModel* m = ModelOf(where);
  return m != nullptr && (m->read != nullptr || m->write != nullptr);
}

// The model of a block that models its 8- and 16-bit accesses; null
// otherwise.
const RegisterModel* NarrowModel(const Located& where, unsigned width) {
  return width == 32 ? nullptr : ModelOf(where);
}

std::uint32_t LoadPlain(const Located& where, unsigned width) {
  if (width == 8) return __atomic_load_n(Cell<std::uint8_t>(where), __ATOMIC_SEQ_CST);
  if (width == 16) return __atomic_load_n(Cell<std::uint16_t>(where), __ATOMIC_SEQ_CST);
  return __atomic_load_n(Cell<std::uint32_t>(where), __ATOMIC_SEQ_CST);
}

void StorePlain(const Located& where, unsigned width, std::uint32_t value) {
  if (width == 8) {
    __atomic_store_n(Cell<std::uint8_t>(where), static_cast<std::uint8_t>(value), __ATOMIC_SEQ_CST);
  } else if (width == 16) {
    __atomic_store_n(Cell<std::uint16_t>(where), static_cast<std::uint16_t>(value),
                     __ATOMIC_SEQ_CST);
  } else {
    __atomic_store_n(Cell<std::uint32_t>(where), value, __ATOMIC_SEQ_CST);
  }
}

[[gnu::always_inline]] inline std::uint32_t ReadAt(const Located& where, unsigned width) {
  const bool recording = RecordingNow();
  const RegisterModel* narrow = NarrowModel(where, width);
  std::uint32_t value = 0;
  Stamp stamp;
  if (Modelled(where, width)) {
    ModelAccess access(where, recording);
    value = access.Read();
    stamp = access.stamp();
  } else if (narrow != nullptr && narrow->read_narrow != nullptr) {
    ModelAccess access(where, recording);
    value = access.ReadNarrow(width);
    stamp = access.stamp();
  } else if (!recording) {
    return LoadPlain(where, width);
  } else {
    BlockAccess access(where, true);
    value = LoadPlain(where, width);
    stamp = access.stamp();
  }
  if (recording) Record(stamp, where, width, AccessKind::kRead, value);
  return value;
}

[[gnu::always_inline]] inline void WriteAt(const Located& where, unsigned width,
                                           std::uint32_t value) {
  const bool recording = RecordingNow();
  const RegisterModel* narrow = NarrowModel(where, width);
  Stamp stamp;
  if (Modelled(where, width)) {
    ModelAccess access(where, recording);
    stamp = access.stamp();
    access.Write(value);
  } else if (narrow != nullptr && narrow->write_narrow != nullptr) {
    ModelAccess access(where, recording);
    stamp = access.stamp();
    access.WriteNarrow(width, value);
  } else if (!recording) {
    StorePlain(where, width, value);
    return;
  } else {
    BlockAccess access(where, true);
    stamp = access.stamp();
    StorePlain(where, width, value);
  }
  if (recording) Record(stamp, where, width, AccessKind::kWrite, value);
}

[[gnu::always_inline]] inline std::uint32_t CompareExchangeAt(const Located& where,
                                                              std::uint32_t exchange,
                                                              std::uint32_t comparand) {
  const bool recording = RecordingNow();
  std::uint32_t previous = comparand;
  Stamp stamp;
  if (Modelled(where, 32)) {
    ModelAccess access(where, recording);
    stamp = access.stamp();
    previous = access.CompareExchange(exchange, comparand);
  } else if (!recording) {
    __atomic_compare_exchange_n(Cell<std::uint32_t>(where), &previous, exchange, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return previous;
  } else {
    BlockAccess access(where, true);
    stamp = access.stamp();
    __atomic_compare_exchange_n(Cell<std::uint32_t>(where), &previous, exchange, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  }
  if (recording)
    Record(stamp, where, 32, AccessKind::kCompareExchange, exchange, previous, comparand);
  return previous;
}

// A 32-bit access of the block the thread holds, at its offset there: with
// no block to find and no lock to take, straight to the model. False for
// any other access.
[[gnu::always_inline]] inline bool HeldOffset(const volatile void* reg, std::uint32_t* offset) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(reg) - t_held.start;
  if (at >= t_held.size || (at & 3) != 0) return false;
  *offset = static_cast<std::uint32_t>(at);
  return true;
}

class HeldAccess : public ModelWord {
 public:
  explicit HeldAccess(std::uint32_t offset)
      : ModelWord(*t_held.held, reinterpret_cast<volatile std::uint32_t*>(t_held.start), offset) {}
  std::uint32_t Read() {
    const std::uint32_t value = ModelWord::Read();
    Note(AccessKind::kRead, value);
    return value;
  }
  void Write(std::uint32_t value) {
    ModelWord::Write(value);
    Note(AccessKind::kWrite, value);
  }
  std::uint32_t CompareExchange(std::uint32_t exchange, std::uint32_t comparand) {
    const std::uint32_t found = ModelWord::CompareExchange(exchange, comparand);
    Note(AccessKind::kCompareExchange, exchange, found, comparand);
    return found;
  }

 private:
  void Note(AccessKind kind, std::uint32_t value, std::uint32_t previous = 0,
            std::uint32_t comparand = 0) {
    if (!t_held.recording) return;
    const Stamp stamp = HeldStamp(*t_held.lock);
    RecordHeldAccess(stamp.clock, stamp.step, block_.physical + offset_, kind, value, previous,
                     comparand);
  }
};

}  // namespace

const Block* FindBlock(const char* name) {
  for (const Block& b : Blocks()) {
    if (std::strcmp(b.name, name) == 0) return &b;
  }
  return nullptr;
}

int BlockIndexAt(std::uint32_t physical) {
  return BlockOf(physical);
}

bool AccessPlace(std::uint32_t physical, int* block, std::uint32_t* offset) {
  Located where{};
  if (!LocatePhysical(physical, &where)) return false;
  *block = where.block;
  *offset = where.offset;
  return true;
}

std::uint64_t PhysicalMemorySize() {
  std::uint64_t total = 0;
  for (const Window& w : Windows()) total += w.size;
  return total;
}

std::int64_t BackingOffset(std::uint32_t physical, std::uint32_t size) {
  return BackingOf(physical, size);
}

bool Mappable(std::uint32_t physical, std::uint32_t size) {
  for (const Window& w : Windows()) {
    const std::uint32_t offset = physical - w.physical;
    if (offset < w.size && size <= w.size - offset) {
      // Only the start must lie in a named block. The length is checked against the window alone,
      // so a mapping may run on past the block's end.
      return w.maps_anywhere || BlockIndexAt(physical) >= 0;
    }
  }
  return false;
}

void* PhysicalToVirtual(std::uint32_t physical, std::uint32_t size) {
  const std::int64_t offset = BackingOffset(physical, size);
  // A range across two windows is refused even where they touch in the backing store, because
  // their neighbourhood there says nothing about their physical addresses.
  if (offset < 0) return nullptr;
  return PhysicalMemory() + offset;
}

bool VirtualToPhysical(const volatile void* address, std::uint32_t* physical) {
  Located where{};
  // Succeeds between blocks as well, since only the windows decide. On failure the output is left
  // as it was.
  if (!LocateVirtual(address, &where)) return false;
  *physical = where.physical;
  return true;
}

// An address outside every window is not backed: reads give 0, writes go
// nowhere.
std::uint32_t Read(std::uint32_t physical, unsigned width) {
  Located where{};
  if (!LocatePhysical(physical, &where)) return 0;
  return ReadAt(where, width);
}

void Write(std::uint32_t physical, unsigned width, std::uint32_t value) {
  Located where{};
  if (LocatePhysical(physical, &where)) WriteAt(where, width, value);
}

std::uint32_t CompareExchange32(std::uint32_t physical, std::uint32_t exchange,
                                std::uint32_t comparand) {
  Located where{};
  if (!LocatePhysical(physical, &where)) return 0;
  return CompareExchangeAt(where, exchange, comparand);
}

std::uint32_t CompareExchangeWord(volatile void* address, std::uint32_t exchange,
                                  std::uint32_t comparand) {
  if (std::uint32_t offset = 0; HeldOffset(address, &offset)) {
    return HeldAccess(offset).CompareExchange(exchange, comparand);
  }
  Located where{};
  if (!LocateVirtual(address, &where)) {
    std::uint32_t previous = comparand;
    __atomic_compare_exchange_n(static_cast<volatile std::uint32_t*>(address), &previous, exchange,
                                false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return previous;
  }
  return CompareExchangeAt(where, exchange, comparand);
}

std::uint32_t Peek32(std::uint32_t physical) {
  // All four bytes must lie in one window; otherwise the peek gives 0 and Poke32 does nothing.
  auto* cell = static_cast<std::uint32_t*>(PhysicalToVirtual(physical, 4));
  return cell == nullptr ? 0 : __atomic_load_n(cell, __ATOMIC_SEQ_CST);
}

void Poke32(std::uint32_t physical, std::uint32_t value) {
  auto* cell = static_cast<std::uint32_t*>(PhysicalToVirtual(physical, 4));
  if (cell != nullptr) __atomic_store_n(cell, value, __ATOMIC_SEQ_CST);
}

bool RefuseMapping(const char* block_name, bool refuse) {
  const Block* b = FindBlock(block_name);
  if (b == nullptr) return false;
  // The bit number is the block's index in Blocks(), so index 3 gives mask 8, and the table may
  // hold at most 64 blocks. The atomic or and and-not keep switches of other blocks made at the
  // same time.
  const std::uint64_t bit = std::uint64_t{1} << (b - Blocks().data());
  if (refuse) {
    Header()->refused_blocks.fetch_or(bit);
  } else {
    Header()->refused_blocks.fetch_and(~bit);
  }
  return true;
}

bool MappingRefused(std::uint32_t physical) {
  const int index = BlockIndexAt(physical);
  // An address outside the named blocks has no bit and is never refused here; whether it may be
  // mapped at all is for Mappable to say.
  if (index < 0) return false;
  return (Header()->refused_blocks.load() >> index & 1) != 0;
}

void ResetBlocks() {
  for (const Block& b : Blocks()) {
    // Blocks without a reset hook keep their memory contents. The hooks are called directly, with
    // no lock taken here.
    if (b.model != nullptr && b.model->reset != nullptr) {
      b.model->reset(b,
                     static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size)));
    }
  }
}

}  // namespace sim::board

namespace sim::board {
namespace {

template <class T, unsigned Bits>
[[gnu::noinline]] T LocatedRead(const volatile void* reg) {
  Located where{};
  if (!LocateVirtual(reg, &where)) return *static_cast<const volatile T*>(reg);
  return static_cast<T>(ReadAt(where, Bits));
}

template <class T, unsigned Bits>
[[gnu::noinline]] void LocatedWrite(volatile void* reg, T value) {
  Located where{};
  if (!LocateVirtual(reg, &where)) {
    *static_cast<volatile T*>(reg) = value;
    return;
  }
  WriteAt(where, Bits, value);
}

}  // namespace
}  // namespace sim::board

// The register accessors of the library's platform layer on the host. An
// address outside the board's memory is plain memory to them.
extern "C" {

// 32-bit accesses of a block the thread holds go straight to its model; the
// others find their block first (out of line, so that the held ones set up
// no frame for them).
#define SIM_ACCESSORS(bits, type)                                                       \
  type SimRegRead##bits(const volatile void* reg) {                                     \
    if (std::uint32_t offset = 0; bits == 32 && sim::board::HeldOffset(reg, &offset)) { \
      return static_cast<type>(sim::board::HeldAccess(offset).Read());                  \
    }                                                                                   \
    return sim::board::LocatedRead<type, bits>(reg);                                    \
  }                                                                                     \
  void SimRegWrite##bits(volatile void* reg, type value) {                              \
    if (std::uint32_t offset = 0; bits == 32 && sim::board::HeldOffset(reg, &offset)) { \
      sim::board::HeldAccess(offset).Write(value);                                      \
      return;                                                                           \
    }                                                                                   \
    sim::board::LocatedWrite<type, bits>(reg, value);                                   \
  }

// Holds the lock of the block at reg, when it is a block with a lock of its
// own, for the calling thread's accesses until SimRegRelease; null (nothing
// held) otherwise, or while the thread holds a block already.
void* SimRegHold(volatile void* reg) {
  using sim::board::kBlocks;
  using sim::board::t_held;
  if (t_held.block >= 0) return nullptr;
  const std::uint64_t generation =
      sim::board::detail::g_board_generation.load(std::memory_order_acquire);
  int block = t_held.last;
  std::uintptr_t start = t_held.last_start;
  if (block < 0 || t_held.last_generation != generation ||
      reinterpret_cast<std::uintptr_t>(reg) - start >= kBlocks[block].size) {
    sim::board::Located where{};
    if (!sim::board::LocateVirtual(reg, &where) || where.block < 0) return nullptr;
    const sim::board::RegisterModel* model = kBlocks[where.block].model;
    if (model == nullptr || !model->own_lock) return nullptr;
    block = where.block;
    start = reinterpret_cast<std::uintptr_t>(sim::board::g_view.physical + where.backing -
                                             where.offset);
    t_held.last = block;
    t_held.last_start = start;
    t_held.last_generation = generation;
  }
  sim::board::BlockLock* lock = &sim::board::g_view.header->block_locks[block];
  sim::board::LockBlock(lock);
  t_held.block = block;
  t_held.held = &kBlocks[block];
  t_held.lock = lock;
  t_held.start = start;
  t_held.size = kBlocks[block].size;
  t_held.stamp = {};
  // A hold is a few accesses long: whether they are recorded, and where,
  // is settled once for all of them.
  t_held.recording = sim::board::RecordingNow();
  if (t_held.recording) sim::board::CurrentPiece();
  return lock;
}

void SimRegRelease(void* hold) {
  // What else the hold set is set again by the next one.
  sim::board::t_held.size = 0;
  sim::board::t_held.block = -1;
  sim::board::UnlockBlock(static_cast<sim::board::BlockLock*>(hold));
}

SIM_ACCESSORS(32, std::uint32_t)

// The read and compare-exchange loop of a bit change in one call: for the
// block the thread holds (a pin change), straight to its model.
BOOL SimRegModifyBits32(volatile void* reg, DWORD mask, DWORD value, DWORD attempts) {
  bool done = false;
  if (std::uint32_t offset = 0; sim::board::HeldOffset(reg, &offset)) {
    sim::board::HeldAccess access(offset);
    done = ModifyBitsWith(
        [&access] { return access.Read(); },
        [&access](DWORD desired, DWORD old) { return access.CompareExchange(desired, old); }, mask,
        value, attempts);
  } else {
    done = ModifyBitsWith([reg] { return sim::board::LocatedRead<std::uint32_t, 32>(reg); },
                          [reg](DWORD desired, DWORD old) {
                            return sim::board::CompareExchangeWord(reg, desired, old);
                          },
                          mask, value, attempts);
  }
  return done ? TRUE : FALSE;
}

SIM_ACCESSORS(16, std::uint16_t)
SIM_ACCESSORS(8, std::uint8_t)

}  // extern "C"
