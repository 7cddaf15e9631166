// The GPIO banks as the processor has them. DR holds the output latch; reads
// of DR and PSR give the pad level (the latch for output lines, the level
// driven from outside for input lines). ISR is write-1-to-clear. A line whose
// level changes as ICR (or EDGE_SEL for both edges) says sets its ISR bit;
// with its IMR bit set the line asserts SYSINTR 0x80 + line until cleared.
// Level-sensitive lines stay pending while their level lasts.
#include <atomic>

#include "board/board.h"
#include "board/board_internal.h"
#include "board/codec.h"
#include "board/gpio_pins.h"
#include "board/interrupts.h"
#include "board/models.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kDr = 0x00 / 4;
constexpr std::uint32_t kGdir = 0x04 / 4;
constexpr std::uint32_t kPsr = 0x08 / 4;
constexpr std::uint32_t kIcr1 = 0x0C / 4;
constexpr std::uint32_t kIcr2 = 0x10 / 4;
constexpr std::uint32_t kImr = 0x14 / 4;
constexpr std::uint32_t kIsr = 0x18 / 4;
constexpr std::uint32_t kEdgeSel = 0x1C / 4;

enum Mode : std::uint32_t { kLowLevel = 0, kHighLevel = 1, kRising = 2, kFalling = 3 };

// What the board keeps of each bank beside its registers, a cache line per
// bank so that banks used by different processes stay apart: the levels
// applied from outside, and the bits that another bus master flips on every
// access of a register (a word per register: a model of unending contention
// for it).
struct alignas(64) BankState {
  std::atomic<std::uint32_t> driven;
  std::atomic<std::uint32_t> churn[8];
};
struct BankStates {
  BankState bank[kGpioBanks + 1];  // index 1 to 7
};

[[gnu::always_inline]] inline BankState& StateOf(std::uint32_t bank) {
  static AreaSlot slot;
  return static_cast<BankStates*>(SharedArea(slot, "gpio_banks", sizeof(BankStates)))->bank[bank];
}

// When each line's pad level last rose and last fell (simulated time), for
// the lines a peer of the board listens to (the codec's reset and link
// lines), so that the timing of a sequence on them can be checked
// afterwards. Other lines keep no times: reading the clock would cost more
// than the rest of a register access.
struct LevelTimes {
  std::atomic<std::uint64_t> rose[kGpioBanks + 1][32];
  std::atomic<std::uint64_t> fell[kGpioBanks + 1][32];
};

LevelTimes& Times() {
  static AreaSlot slot;
  return *static_cast<LevelTimes*>(SharedArea(slot, "gpio_level_times", sizeof(LevelTimes)));
}

// The lines of each bank a peer listens to on this process's board, asked
// of the peer once per board: a driver toggling a line asks on every change.
[[gnu::always_inline]] inline std::uint32_t TimedLines(std::uint32_t bank) {
  struct Cache {
    std::atomic<std::uint64_t> generation;
    std::atomic<std::uint32_t> lines[kGpioBanks + 1];
  };
  static Cache cache;
  const std::uint64_t now = detail::g_board_generation.load(std::memory_order_acquire);
  if (cache.generation.load(std::memory_order_acquire) != now) {
    for (std::uint32_t b = 1; b <= kGpioBanks; ++b) {
      cache.lines[b].store(CodecLines(b), std::memory_order_relaxed);
    }
    cache.generation.store(now, std::memory_order_release);
  }
  return cache.lines[bank].load(std::memory_order_relaxed);
}

[[gnu::noinline]] void NoteTimes(std::uint32_t bank, std::uint32_t timed, std::uint32_t level) {
  const std::uint64_t now = NowMicroseconds();
  for (std::uint32_t rest = timed; rest != 0; rest &= rest - 1) {
    const std::uint32_t bit = static_cast<std::uint32_t>(__builtin_ctz(rest));
    auto& when = (level >> bit & 1) != 0 ? Times().rose[bank][bit] : Times().fell[bank][bit];
    when.store(now);
  }
}

[[gnu::always_inline]] inline void NoteChanges(std::uint32_t bank, std::uint32_t old,
                                               std::uint32_t level) {
  const std::uint32_t timed = (old ^ level) & TimedLines(bank);
  if (timed != 0) NoteTimes(bank, timed, level);
}

[[gnu::always_inline]] inline std::uint32_t Level(const BankState& state,
                                                  volatile std::uint32_t* regs) {
  const std::uint32_t gdir = regs[kGdir];
  return (regs[kDr] & gdir) | (state.driven.load() & ~gdir);
}

[[gnu::always_inline]] inline std::uint32_t ModeOf(volatile std::uint32_t* regs,
                                                   std::uint32_t bit) {
  const std::uint32_t icr = bit < 16 ? regs[kIcr1] : regs[kIcr2];
  return icr >> (2 * (bit % 16)) & 3;
}

[[gnu::always_inline]] inline bool BothEdges(volatile std::uint32_t* regs, std::uint32_t bit) {
  return (regs[kEdgeSel] >> bit & 1) != 0;
}

// Lines whose level-sensitive condition holds now.
std::uint32_t LevelHits(volatile std::uint32_t* regs, std::uint32_t level) {
  std::uint32_t hits = 0;
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    if (BothEdges(regs, bit)) continue;
    const std::uint32_t mode = ModeOf(regs, bit);
    const bool high = (level >> bit & 1) != 0;
    if ((mode == kLowLevel && !high) || (mode == kHighLevel && high)) hits |= 1u << bit;
  }
  return hits;
}

// Lines whose change from old to level matches their mode.
[[gnu::always_inline]] inline std::uint32_t ChangeHits(volatile std::uint32_t* regs,
                                                       std::uint32_t old, std::uint32_t level) {
  std::uint32_t hits = 0;
  const std::uint32_t changed = old ^ level;
  for (std::uint32_t rest = changed; rest != 0; rest &= rest - 1) {
    const std::uint32_t bit = static_cast<std::uint32_t>(__builtin_ctz(rest));
    const bool high = (level >> bit & 1) != 0;
    bool hit = false;
    if (BothEdges(regs, bit)) {
      hit = true;
    } else {
      switch (ModeOf(regs, bit)) {
        case kLowLevel:
          hit = !high;
          break;
        case kHighLevel:
          hit = high;
          break;
        case kRising:
          hit = high;
          break;
        case kFalling:
          hit = !high;
          break;
      }
    }
    if (hit) hits |= 1u << bit;
  }
  return hits;
}

// The bank's interrupt lines to the interrupt controller: a line is asserted
// while its status bit is set and unmasked (level-sensitive, as the
// processor's GPIO interrupt outputs are).
void UpdateLines(std::uint32_t bank, volatile std::uint32_t* regs) {
  SetInterruptLines(kGpioSysintrBase + bank * 32, regs[kIsr] & regs[kImr]);
}

// Records new interrupt status.
void Pend(std::uint32_t bank, volatile std::uint32_t* regs, std::uint32_t hits) {
  if (hits != 0) regs[kIsr] = regs[kIsr] | hits;
  UpdateLines(bank, regs);
}

[[gnu::always_inline]] inline std::uint32_t ChurnOf(const BankState& state, std::uint32_t index) {
  return index < 8 ? state.churn[index].load(std::memory_order_relaxed) : 0;
}

std::uint32_t Value(const BankState& state, std::uint32_t index, volatile std::uint32_t* regs) {
  if (index == kDr || index == kPsr) return Level(state, regs);
  return regs[index];
}

std::uint32_t GpioRead(const Block& block, std::uint32_t offset, volatile std::uint32_t* regs) {
  const BankState& state = StateOf(block.instance);
  const std::uint32_t index = offset / 4;
  const std::uint32_t churn = ChurnOf(state, index);
  if (churn != 0) regs[index] = regs[index] ^ churn;
  return Value(state, index, regs);
}

// The hits of a change of level from old: the lines follow the status and
// mask registers, which only new hits change here, and only unmasked ones
// reach the lines.
[[gnu::always_inline]] inline void PendChanges(std::uint32_t bank, volatile std::uint32_t* regs,
                                               std::uint32_t old, std::uint32_t level) {
  const std::uint32_t pending = regs[kIsr];
  const std::uint32_t fresh = ChangeHits(regs, old, level) & ~pending;
  if (fresh == 0) return;
  regs[kIsr] = pending | fresh;
  if ((fresh & regs[kImr]) != 0) UpdateLines(bank, regs);
}

// A data or direction change: the new level's edges pend what they match.
[[gnu::always_inline]] inline void LevelChange(std::uint32_t bank, const BankState& state,
                                               volatile std::uint32_t* regs, std::uint32_t old) {
  const std::uint32_t level = Level(state, regs);
  NoteChanges(bank, old, level);
  PendChanges(bank, regs, old, level);
}

void GpioWrite(const Block& block, std::uint32_t offset, std::uint32_t value,
               volatile std::uint32_t* regs) {
  const std::uint32_t bank = block.instance;
  const std::uint32_t index = offset / 4;
  const BankState& state = StateOf(bank);
  const std::uint32_t old = Level(state, regs);
  switch (index) {
    case kPsr:
      return;  // read-only
    case kIsr:
      regs[kIsr] = regs[kIsr] & ~value;
      Pend(bank, regs, LevelHits(regs, old));
      return;
    case kImr:
      regs[kImr] = value;
      UpdateLines(bank, regs);
      return;
    case kIcr1:
    case kIcr2:
    case kEdgeSel:
      regs[index] = value;
      Pend(bank, regs, LevelHits(regs, old));
      return;
    default:
      regs[index] = value;
      break;
  }
  if (index == kDr || index == kGdir) LevelChange(bank, state, regs, old);
}

// The data register's compare-exchange (a driver's read-modify-write of its
// lines) in one step: the level read once, for the comparison and as the
// level the change starts from. Other registers read, then write.
std::uint32_t GpioCompareExchange(const Block& block, std::uint32_t offset, std::uint32_t exchange,
                                  std::uint32_t comparand, volatile std::uint32_t* regs) {
  if (offset / 4 != kDr) {
    const std::uint32_t found = GpioRead(block, offset, regs);
    if (found == comparand) GpioWrite(block, offset, exchange, regs);
    return found;
  }
  const std::uint32_t bank = block.instance;
  const BankState& state = StateOf(bank);
  const std::uint32_t churn = ChurnOf(state, kDr);
  if (churn != 0) regs[kDr] = regs[kDr] ^ churn;
  // Direction and outside levels stay as they are under the bank's lock:
  // only the latch changes.
  const std::uint32_t gdir = regs[kGdir];
  const std::uint32_t outside = state.driven.load(std::memory_order_relaxed) & ~gdir;
  const std::uint32_t found = (regs[kDr] & gdir) | outside;
  if (found != comparand) return found;
  regs[kDr] = exchange;
  const std::uint32_t level = (exchange & gdir) | outside;
  if (level == found) return found;
  NoteChanges(bank, found, level);
  PendChanges(bank, regs, found, level);
  return found;
}

// A bank's registers, under the bank's lock: the lock its register accesses
// take as well.
class Bank {
 public:
  explicit Bank(std::uint32_t bank) {
    const auto blocks = Blocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].model == &kGpioModel && blocks[i].instance == bank) {
        regs_ = static_cast<volatile std::uint32_t*>(
            PhysicalToVirtual(blocks[i].physical, blocks[i].size));
        lock_ = &Header()->block_locks[i];
        LockBlock(lock_);
        return;
      }
    }
  }
  ~Bank() {
    if (lock_ != nullptr) UnlockBlock(lock_);
  }
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;
  volatile std::uint32_t* regs() const { return regs_; }

 private:
  volatile std::uint32_t* regs_ = nullptr;
  BlockLock* lock_ = nullptr;
};

}  // namespace

const RegisterModel kGpioModel = {nullptr, GpioRead, GpioWrite,          nullptr,
                                  nullptr, true,     GpioCompareExchange};

bool IsGpioLine(std::uint32_t gpio) {
  return gpio >= 32 && gpio < 32 * (kGpioBanks + 1);
}

void DrivePin(std::uint32_t gpio, bool level) {
  if (!IsGpioLine(gpio)) return;
  const std::uint32_t bank = gpio / 32;
  const std::uint32_t mask = 1u << (gpio % 32);
  Bank locked(bank);
  volatile std::uint32_t* regs = locked.regs();
  if (regs == nullptr) return;
  BankState& state = StateOf(bank);
  const std::uint32_t old = Level(state, regs);
  if (level) {
    state.driven.fetch_or(mask);
  } else {
    state.driven.fetch_and(~mask);
  }
  const std::uint32_t now_level = Level(state, regs);
  NoteChanges(bank, old, now_level);
  Pend(bank, regs, ChangeHits(regs, old, now_level));
}

bool DrivenLevel(std::uint32_t gpio) {
  if (!IsGpioLine(gpio)) return false;
  return (StateOf(gpio / 32).driven.load() >> (gpio % 32) & 1) != 0;
}

bool PadLevel(std::uint32_t gpio) {
  if (!IsGpioLine(gpio)) return false;
  Bank locked(gpio / 32);
  volatile std::uint32_t* regs = locked.regs();
  return regs != nullptr && (Level(StateOf(gpio / 32), regs) >> (gpio % 32) & 1) != 0;
}

void SetGpioChurn(std::uint32_t bank, std::uint32_t offset, std::uint32_t mask) {
  if (bank < 1 || bank > kGpioBanks || offset / 4 >= 8) return;
  StateOf(bank).churn[offset / 4].store(mask);
}

std::uint64_t LevelChangedAt(std::uint32_t gpio, bool level) {
  if (!IsGpioLine(gpio)) return 0;
  const LevelTimes& t = Times();
  const std::uint32_t bank = gpio / 32, bit = gpio % 32;
  return level ? t.rose[bank][bit].load() : t.fell[bank][bit].load();
}

bool IsOutput(std::uint32_t gpio) {
  if (!IsGpioLine(gpio)) return false;
  Bank locked(gpio / 32);
  volatile std::uint32_t* regs = locked.regs();
  return regs != nullptr && (regs[kGdir] >> (gpio % 32) & 1) != 0;
}

}  // namespace sim::board
