// SSI1 in AC97 mode, as far as the AC97 command path goes. Writing RD (0x08)
// or WR (0x10) into SACNT starts a command with the register index written
// into SACADD (bits 18:12) and, for a write, the value written into SACDAT
// (bits 19:4). The command goes out in the next AC97 frame, when the codec's
// bit clock shifts it; the codec's status comes back in the frame after it.
// Reads of SACADD and SACDAT give the received status, not what was written
// for the command: the status address sets SISR's command-address bit each
// time it comes; the status data sets the command-data bit only when it
// differs from the data received before (a read that returns what the read
// before it returned raises no data flag, which is why a reader takes the
// data of a second attempt that saw the address flag alone). Reading SACADD
// clears the address bit, reading SACDAT the data bit. The link runs only
// with AC97 mode on (SACNT bit 0), the audio multiplexer joining SSI1 to the
// codec's port and the codec out of reset driving the bit clock; otherwise
// commands stay pending.
#include "board/board.h"
#include "board/codec.h"
#include "board/codec_internal.h"
#include "board/faults.h"
#include "board/memory_map.h"
#include "board/models.h"

namespace sim::board {
namespace {

KESTRA_BOARD_FAULT("codec-late", kFaultCodecLate,
                   "the AC97 link's command-data flag comes 2 ms after the status data");

constexpr std::uint32_t kScr = 0x10 / 4;
constexpr std::uint32_t kSisr = 0x14 / 4;
constexpr std::uint32_t kSacnt = 0x38 / 4;
constexpr std::uint32_t kSacadd = 0x3C / 4;
constexpr std::uint32_t kSacdat = 0x40 / 4;

constexpr std::uint32_t kAc97Enable = 0x01;
constexpr std::uint32_t kRead = 0x08;
constexpr std::uint32_t kWrite = 0x10;
constexpr std::uint32_t kAddressUpdated = 0x40000;
constexpr std::uint32_t kDataUpdated = 0x20000;

enum Pending : std::uint32_t { kNone = 0, kReadCommand = 1, kWriteCommand = 2 };

// The command on its way out and the status on its way back.
struct Ac97Link {
  std::uint32_t pending;
  std::uint32_t reg;
  std::uint32_t value;
  std::uint64_t issued_at;
  std::uint32_t status_due;  // bit 0 the status, bit 1 the data flag
  std::uint32_t status_reg;
  std::uint32_t status_value;
  std::uint64_t sent_at;
  std::uint64_t flag_delay;        // from the command going out to the data flag
  std::uint32_t received_address;  // what SACADD reads
  std::uint32_t received_data;     // what SACDAT reads
};

Ac97Link& L() {
  static AreaSlot slot;
  return *static_cast<Ac97Link*>(SharedArea(slot, "ac97_link", sizeof(Ac97Link)));
}

// Whether delay has passed since then; a clock that went back (the board's
// time scale lowered) counts as passed.
bool Passed(std::uint64_t now, std::uint64_t then, std::uint64_t delay) {
  return now < then || now - then >= delay;
}

bool ClockRuns(volatile std::uint32_t* regs) {
  return (regs[kSacnt] & kAc97Enable) != 0 && AudmuxJoinsCodec() && CodecClockRuns();
}

// Brings the link up to now: a command whose frame has come goes out, a
// status whose frame has come lands. The link moves on by one frame event
// per register access at most, and a status lands a frame after the access
// that saw its command go out: a caller slow against the board's clock (a
// fast time scale) still finds each step in order, as a caller on the module
// finds them between the 21 µs frames.
void Advance(volatile std::uint32_t* regs, std::uint64_t now) {
  Ac97Link& l = L();
  if (!ClockRuns(regs)) return;
  if (l.pending != kNone) {
    if (!Passed(now, l.issued_at, kAc97FrameUs)) return;
    regs[kSacnt] = regs[kSacnt] & ~(kRead | kWrite);
    const bool answers = !HasFault(kFaultCodecSilent);
    if (l.pending == kWriteCommand && answers) CodecCommandWrite(l.reg, l.value, now);
    if (l.pending == kReadCommand && answers) {
      l.status_reg = l.reg;
      l.status_value = CodecCommandRead(l.reg, now);
      l.sent_at = now;
      l.flag_delay = kAc97FrameUs + (HasFault(kFaultCodecLate) ? kLateDataFlagUs : 0);
      l.status_due = 1;
    }
    l.pending = kNone;
    return;
  }
  if ((l.status_due & 1) != 0) {
    if (!Passed(now, l.sent_at, kAc97FrameUs)) return;
    l.received_address = l.status_reg << 12;
    regs[kSisr] = regs[kSisr] | kAddressUpdated;
    const std::uint32_t data = l.status_value << 4;
    l.status_due = l.received_data != data ? 2u : 0u;
    l.received_data = data;
  }
  // The data flag comes in the same frame as the data unless it is late.
  if ((l.status_due & 2) != 0 && Passed(now, l.sent_at, l.flag_delay)) {
    regs[kSisr] = regs[kSisr] | kDataUpdated;
    l.status_due = 0;
  }
}

// Booted as the platform's audio driver leaves it: SSI enabled with its
// transmitter and receiver, AC97 mode and variable-rate mode on.
void SsiReset(const Block&, volatile std::uint32_t* regs) {
  for (std::uint32_t i = 0; i < 0x5C / 4; ++i) regs[i] = 0;
  regs[kScr] = 0x7;
  regs[kSacnt] = 0x3;
  L() = Ac97Link{};
}

std::uint32_t SsiRead(const Block&, std::uint32_t offset, volatile std::uint32_t* regs) {
  const std::uint32_t index = offset / 4;
  Advance(regs, NowMicroseconds());
  const Ac97Link& l = L();
  if (index == kSacadd) {
    regs[kSisr] = regs[kSisr] & ~kAddressUpdated;
    return l.received_address;
  }
  if (index == kSacdat) {
    regs[kSisr] = regs[kSisr] & ~kDataUpdated;
    return l.received_data;
  }
  return regs[index];
}

void SsiWrite(const Block&, std::uint32_t offset, std::uint32_t value,
              volatile std::uint32_t* regs) {
  const std::uint32_t index = offset / 4;
  const std::uint64_t now = NowMicroseconds();
  Advance(regs, now);
  if (index == kSisr) return;  // its command bits clear by reading SACADD and SACDAT
  regs[index] = value;
  if (index != kSacnt) return;
  Ac97Link& l = L();
  // Clearing RD and WR withdraws a command that has not gone out.
  l.pending = (value & kWrite) != 0 ? kWriteCommand : (value & kRead) != 0 ? kReadCommand : kNone;
  if (l.pending == kNone) return;
  l.reg = regs[kSacadd] >> 12 & 0x7F;
  l.value = regs[kSacdat] >> 4 & 0xFFFF;
  l.issued_at = now;
}

}  // namespace

const RegisterModel kSsiModel = {SsiReset, SsiRead, SsiWrite};

}  // namespace sim::board
