// The watchdog's registers and counter (see watchdog.h).
#include <unistd.h>

#include <cstring>

#include "board/board.h"
#include "board/models.h"
#include "board/watchdog.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kWcr = 0x00;
constexpr std::uint32_t kWsr = 0x02;
constexpr std::uint32_t kWrsr = 0x04;
constexpr std::uint32_t kWicr = 0x06;
constexpr std::uint32_t kWmcr = 0x08;

constexpr std::uint16_t kWde = 1u << 2;
constexpr std::uint16_t kSrs = 1u << 4;
// Bit 4 has to be set here: a byte write to the upper half of WCR keeps this lower byte, and
// WriteControl takes a clear SRS as a reset request.
constexpr std::uint16_t kWcrBooted = 0x0030;  // off, no reset asserted, WT 0
constexpr std::uint16_t kWrsrSoftware = 0x0001;
constexpr std::uint16_t kWrsrTimeout = 0x0002;
constexpr std::uint16_t kWrsrPowerOn = 0x0010;

constexpr std::uint16_t kServiceFirst = 0x5555;
constexpr std::uint16_t kServiceSecond = 0xAAAA;
constexpr std::uint64_t kStep = 500000;  // microseconds per WT step
constexpr unsigned kKeptResets = 16;

// Nothing ticks: the counter is only loaded_at plus the time-out of loaded_field, and Settle
// compares that with the clock on each access. loaded_field is a copy of WT, so a new WT in WCR
// has no effect before the next Load.
struct WatchdogShared {
  std::uint32_t enabled;
  std::uint32_t loaded_field;
  std::uint64_t loaded_at;
  std::uint32_t stage;  // 1 after 0x5555
  std::uint32_t services;
  std::uint32_t broken;
  std::uint32_t reset_count;
  ResetRecord resets[kKeptResets];
};

WatchdogShared* State() {
  static AreaSlot slot;
  return static_cast<WatchdogShared*>(SharedArea(slot, "watchdog", sizeof(WatchdogShared)));
}

volatile std::uint16_t* Reg16(volatile std::uint32_t* regs, std::uint32_t offset) {
  return reinterpret_cast<volatile std::uint16_t*>(reinterpret_cast<volatile std::uint8_t*>(regs) +
                                                   offset);
}

// Leaves the service counts and the reset history alone, so they outlive a simulated reset; only
// the model's Reset clears them.
void Boot(volatile std::uint32_t* regs, std::uint16_t cause) {
  *Reg16(regs, kWcr) = kWcrBooted;
  *Reg16(regs, kWsr) = 0;
  *Reg16(regs, kWrsr) = cause;
  *Reg16(regs, kWicr) = 0x0004;
  *Reg16(regs, kWmcr) = 0x0001;
  WatchdogShared* s = State();
  s->enabled = 0;
  s->stage = 0;
}

// reset_count runs on past the array and its remainder picks the slot, so the 17th reset
// overwrites slot 0. The record takes its time-out from loaded_field, which must be right before
// the call.
void RecordReset(WatchdogShared* s, ResetCause cause, std::uint64_t at, std::uint64_t delay) {
  ResetRecord& r = s->resets[s->reset_count % kKeptResets];
  r = ResetRecord{cause, static_cast<std::uint32_t>(::getpid()), at, delay, s->loaded_field};
  ++s->reset_count;
}

std::uint64_t TimeoutOf(std::uint32_t field) {
  return (std::uint64_t{field} + 1) * kStep;
}

// A counter that ran out while nobody looked resets the module at the time
// it ran out.
void Settle(volatile std::uint32_t* regs) {
  WatchdogShared* s = State();
  if (s->enabled == 0) return;
  const std::uint64_t deadline = s->loaded_at + TimeoutOf(s->loaded_field);
  // Reaching the deadline exactly already counts as expiry. Boot then clears enabled, so one
  // expiry is recorded once however often Settle runs.
  if (NowMicroseconds() < deadline) return;
  RecordReset(s, ResetCause::kWatchdog, deadline, TimeoutOf(s->loaded_field));
  Boot(regs, kWrsrTimeout);
}

// Reads WT back from WCR, so a caller must store the new control value first. WCR 0x0F34 gives
// field 15, which is 16 half-seconds or 8 seconds.
void Load(WatchdogShared* s, volatile std::uint32_t* regs) {
  s->loaded_field = *Reg16(regs, kWcr) >> 8;
  s->loaded_at = NowMicroseconds();
}

void WriteControl(volatile std::uint32_t* regs, std::uint16_t value) {
  WatchdogShared* s = State();
  const std::uint16_t old = *Reg16(regs, kWcr);
  std::uint16_t now = value | (old & kWde);  // once on, it stays on
  if ((now & kSrs) == 0) {
    // The record shows the WT that WCR held before this write; the value written is dropped, as
    // Boot sets the register anew.
    s->loaded_field = old >> 8;
    RecordReset(s, ResetCause::kSoftware, NowMicroseconds(), 0);
    Boot(regs, kWrsrSoftware);
    return;
  }
  *Reg16(regs, kWcr) = now;
  // Only the change from off to on loads the counter. A later write to WCR does not extend a
  // running time-out; that takes a service sequence.
  if ((now & kWde) != 0 && s->enabled == 0) {
    s->enabled = 1;
    Load(s, regs);
  }
}

void WriteService(volatile std::uint32_t* regs, std::uint16_t value) {
  WatchdogShared* s = State();
  // Repeating 0x5555 keeps the sequence open and is not counted as broken.
  if (value == kServiceFirst) {
    s->stage = 1;
    return;
  }
  if (value == kServiceSecond && s->stage == 1) {
    s->stage = 0;
    ++s->services;
    // With the watchdog off, a completed sequence is counted but starts nothing.
    if (s->enabled != 0) Load(s, regs);
    return;
  }
  // 0xAAAA without 0x5555 before it ends here too.
  s->stage = 0;
  ++s->broken;
}

std::uint32_t ReadNarrow(const Block&, std::uint32_t offset, unsigned width,
                         volatile std::uint32_t* regs) {
  // Settling first lets a read after the deadline see the booted registers and the time-out cause
  // in WRSR.
  Settle(regs);
  if (offset == kWsr || offset == kWsr + 1) return 0;  // WSR reads as 0
  const auto* bytes = reinterpret_cast<volatile std::uint8_t*>(regs);
  if (width == 8) return bytes[offset];
  return *Reg16(regs, offset & ~1u);
}

void WriteNarrow(const Block&, std::uint32_t offset, unsigned width, std::uint32_t value,
                 volatile std::uint32_t* regs) {
  // An expiry comes before the write, so a service that arrives too late cannot save the old
  // counter; it acts on the module after its reset.
  Settle(regs);
  const std::uint32_t reg = offset & ~1u;
  std::uint16_t v = static_cast<std::uint16_t>(value);
  if (width == 8) {
    // One byte of a 16-bit register: the other byte keeps its value.
    const std::uint16_t old = reg == kWsr ? 0 : *Reg16(regs, reg);
    // For WSR the other byte counts as 0, so 0x55 written at offset 0 becomes 0x0055, which
    // matches neither service value and breaks the sequence.
    v = (offset & 1) != 0 ? static_cast<std::uint16_t>((old & 0x00FF) | (value & 0xFF) << 8)
                          : static_cast<std::uint16_t>((old & 0xFF00) | (value & 0xFF));
  }
  switch (reg) {
    case kWcr:
      WriteControl(regs, v);
      break;
    case kWsr:
      WriteService(regs, v);
      break;
    case kWrsr:
      break;  // read only
    default:
      *Reg16(regs, reg) = v;
      break;
  }
}

void Reset(const Block&, volatile std::uint32_t* regs) {
  std::memset(static_cast<void*>(State()), 0, sizeof(WatchdogShared));
  Boot(regs, kWrsrPowerOn);
}

volatile std::uint32_t* WatchdogRegs() {
  const Block* b = FindBlock("WDOG1");
  return static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b->physical, b->size));
}

}  // namespace

const RegisterModel kWatchdogModel = {Reset, nullptr, nullptr, ReadNarrow, WriteNarrow};

WatchdogStatus Watchdog() {
  LockModels();
  // Even this query may record a reset and reboot the registers, so it settles under the lock
  // before it reads the state.
  Settle(WatchdogRegs());
  const WatchdogShared* s = State();
  WatchdogStatus w{};
  w.enabled = s->enabled != 0;
  w.timeout_field = s->loaded_field;
  w.timeout = TimeoutOf(s->loaded_field);
  // While the watchdog is off, remaining stays 0, but timeout still follows the field loaded last.
  if (w.enabled) {
    const std::uint64_t deadline = s->loaded_at + w.timeout;
    const std::uint64_t now = NowMicroseconds();
    w.remaining = deadline > now ? deadline - now : 0;
  }
  w.services = s->services;
  w.broken = s->broken;
  UnlockModels();
  return w;
}

std::vector<ResetRecord> Resets() {
  LockModels();
  Settle(WatchdogRegs());
  const WatchdogShared* s = State();
  std::vector<ResetRecord> out;
  const std::uint32_t n = s->reset_count;
  // Starts at the oldest record still kept: after 20 resets i runs from 4 to 19, reading slots 4
  // to 15 and then 0 to 3.
  for (std::uint32_t i = n > kKeptResets ? n - kKeptResets : 0; i < n; ++i) {
    out.push_back(s->resets[i % kKeptResets]);
  }
  UnlockModels();
  return out;
}

}  // namespace sim::board
