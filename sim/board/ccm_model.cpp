// The clock controller and the analog block's PLLs and PFDs.
#include "board/ccm_model.h"

#include <atomic>

#include "board/board.h"
#include "board/models.h"
#include "board/power_supply.h"
#include "board/temperature.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kPowerDown = 1u << 12;
constexpr std::uint32_t kDivSelect = 0x7F;

struct Pll {
  unsigned number;
  std::uint32_t offset;
  std::uint32_t booted;  // control register of a booted module
};

// A booted module: PLL1 792 MHz, PLL2 528 MHz, PLL3 and PLL7 480 MHz, the
// video PLL at 648 MHz, the Ethernet PLL at 125 MHz, all locked; the audio
// PLL powered down in bypass.
constexpr Pll kPlls[] = {
    {1, kPllArm, 0x80002042},  {3, kPllUsb1, 0x80002000},  {7, kPllUsb2, 0x80002000},
    {2, kPllSys, 0x80002001},  {4, kPllAudio, 0x00011006}, {5, kPllVideo, 0x8010201B},
    {8, kPllEnet, 0x80002003},
};
constexpr std::size_t kPllCount = sizeof kPlls / sizeof kPlls[0];

struct Register {
  std::uint32_t offset;
  std::uint32_t value;
};

// The analog block's other clock registers after boot.
constexpr Register kAnalogBooted[] = {
    {0x040, 0x00000000},  // PLL_SYS_SS
    {0x050, 0x00000000},  // PLL_SYS_NUM
    {0x060, 0x00000012},  // PLL_SYS_DENOM
    {0x080, 0x00000000},  // PLL_AUDIO_NUM
    {0x090, 0x00000012},  // PLL_AUDIO_DENOM
    {0x0B0, 0x00000000},  // PLL_VIDEO_NUM
    {0x0C0, 0x00000012},  // PLL_VIDEO_DENOM
    // PFD_480: 720, 540, 508.2 and 454.7 MHz; PFD_528: 352, 594 and 396 MHz.
    {kPfd480, 0x1311100C},
    {kPfd528, 0x1018101B},
    // The core regulators in bypass, as the boot ROM leaves them.
    {kCoreRegulatorOffset, kCoreRegulatorBooted},
};

// The clock controller after boot: the CPU at PLL1's rate, AXI 264 MHz, AHB
// 132 MHz and IPG 66 MHz from PLL2, uSDHC 198 MHz from PLL2_PFD2, UART 80 MHz
// from PLL3/6, SSI from PLL3_PFD2, VPU on AXI; every gate open except those
// of SATA, MLB, MIPI, DTCP and two IP sync bridges.
constexpr Register kCcmBooted[] = {
    {0x00, 0x040116FF},  // CCR
    {0x04, 0x00000000},  // CCDR
    {0x08, 0x00000010},  // CSR
    {0x0C, 0x00000100},  // CCSR
    {0x10, 0x00000000},  // CACRR: ARM_PODF /1
    {0x14, 0x00018D00},  // CBCDR: AXI /2, AHB /4, IPG /2
    {0x18, 0x00022324},  // CBCMR: pre-periph from PLL2
    {0x1C, 0x00F00000},  // CSCMR1
    {0x20, 0x02B92F06},  // CSCMR2
    {0x24, 0x00490B00},  // CSCDR1: UART /1, uSDHC /2, VPU /1
    {0x28, 0x0EC102C1},  // CS1CDR: SSI1 and SSI3 /4 /2
    {0x2C, 0x000736C1},  // CS2CDR
    {0x30, 0x33F71F92},  // CDCDR
    {0x34, 0x0002A150},  // CHSCCDR
    {0x38, 0x0002A150},  // CSCDR2
    {0x3C, 0x00014841},  // CSCDR3
    {0x68, 0xCFFFFFFF},  // CCGR0: DTCP off
    {0x6C, 0xFFFFFFFF},  // CCGR1
    {0x70, 0xFC3FFFFF},  // CCGR2: IPSYNC1 and IPSYNC2 off
    {0x74, 0xFFF0FFFF},  // CCGR3: MIPI and MLB off
    {0x78, 0xFFFFFFFF},  // CCGR4
    {0x7C, 0xFFFFFFCF},  // CCGR5: SATA off
    {0x80, 0xFFFFFFFF},  // CCGR6
};

// Board-wide PLL state: when each PLL locks, and the lock faults.
struct PllState {
  std::atomic<std::uint32_t> never_lock;  // bit n: PLL number n
  std::atomic<std::uint32_t> pending;     // bit i: kPlls[i] waits for lock
  std::atomic<std::uint64_t> lock_at[kPllCount];
};

PllState* State() {
  static AreaSlot slot;
  return static_cast<PllState*>(SharedArea(slot, "ccm_plls", sizeof(PllState)));
}

const Pll* PllAt(std::uint32_t offset, std::size_t* index) {
  for (std::size_t i = 0; i < kPllCount; ++i) {
    if (kPlls[i].offset == offset) {
      *index = i;
      return &kPlls[i];
    }
  }
  return nullptr;
}

bool HasSetClearToggle(std::uint32_t base) {
  std::size_t index = 0;
  return PllAt(base, &index) != nullptr || base == kPfd480 || base == kPfd528;
}

// A pending lock comes true once its time has passed, unless faulted.
void Settle(std::size_t index, volatile std::uint32_t* regs) {
  PllState* s = State();
  const std::uint32_t bit = 1u << index;
  if ((s->pending.load() & bit) == 0) return;
  if ((s->never_lock.load() >> kPlls[index].number & 1) != 0) return;
  // A change of the board's time scale moves simulated time; a lock time
  // further ahead than a lock takes is one that has passed.
  const std::uint64_t now = NowMicroseconds();
  const std::uint64_t at = s->lock_at[index].load();
  if (now < at && at - now <= kPllLockMicroseconds) return;
  regs[kPlls[index].offset / 4] = regs[kPlls[index].offset / 4] | kPllLockBit;
  s->pending.fetch_and(~bit);
}

void WritePll(std::size_t index, std::uint32_t value, volatile std::uint32_t* regs) {
  PllState* s = State();
  const std::uint32_t bit = 1u << index;
  volatile std::uint32_t& reg = regs[kPlls[index].offset / 4];
  const std::uint32_t old = reg;
  std::uint32_t now = (value & ~kPllLockBit) | (old & kPllLockBit);
  if ((now & kPowerDown) != 0) {
    now &= ~kPllLockBit;
    s->pending.fetch_and(~bit);
  } else if ((old & kPowerDown) != 0 || ((old ^ now) & kDivSelect) != 0) {
    // Powered up, or a new divider while running: the loop locks again.
    now &= ~kPllLockBit;
    s->lock_at[index].store(NowMicroseconds() + kPllLockMicroseconds);
    s->pending.fetch_or(bit);
  }
  reg = now;
}

void ResetCcm(const Block&, volatile std::uint32_t* regs) {
  for (const Register& r : kCcmBooted) regs[r.offset / 4] = r.value;
}

void ResetAnalog(const Block&, volatile std::uint32_t* regs) {
  for (const Pll& p : kPlls) regs[p.offset / 4] = p.booted;
  for (const Register& r : kAnalogBooted) regs[r.offset / 4] = r.value;
  TempmonReset(regs);
  PllState* s = State();
  s->never_lock = 0;
  s->pending = 0;
}

std::uint32_t ReadAnalog(const Block&, std::uint32_t offset, volatile std::uint32_t* regs) {
  if (IsTempmonRegister(offset)) return TempmonRead(offset, regs);
  const std::uint32_t base = offset & ~0xFu;
  if (!HasSetClearToggle(base)) return regs[offset / 4];
  std::size_t index = 0;
  if (PllAt(base, &index) != nullptr) Settle(index, regs);
  return regs[base / 4];
}

void WriteAnalog(const Block&, std::uint32_t offset, std::uint32_t value,
                 volatile std::uint32_t* regs) {
  if (IsTempmonRegister(offset)) {
    TempmonWrite(offset, value, regs);
    return;
  }
  const std::uint32_t base = offset & ~0xFu;
  if (!HasSetClearToggle(base)) {
    regs[offset / 4] = value;
    if (offset == kCoreRegulatorOffset)
      NoteSupplyChange(PowerEventKind::kAnalogWrite, offset, value);
    return;
  }
  const std::uint32_t old = regs[base / 4];
  std::uint32_t now = value;
  switch (offset & 0xC) {
    case 0x4:
      now = old | value;
      break;
    case 0x8:
      now = old & ~value;
      break;
    case 0xC:
      now = old ^ value;
      break;
    default:
      break;
  }
  std::size_t index = 0;
  if (PllAt(base, &index) != nullptr) {
    Settle(index, regs);
    WritePll(index, now, regs);
    if (base == kPllArm) NoteSupplyChange(PowerEventKind::kAnalogWrite, offset, value);
  } else {
    regs[base / 4] = now;
  }
}

// The CPU clock's divider and switch are watched by the electrical guard.
void WriteCcm(const Block&, std::uint32_t offset, std::uint32_t value,
              volatile std::uint32_t* regs) {
  regs[offset / 4] = value;
  constexpr std::uint32_t kCcsr = 0x0C;
  constexpr std::uint32_t kCacrr = 0x10;
  if (offset == kCcsr || offset == kCacrr) {
    NoteSupplyChange(PowerEventKind::kCcmWrite, offset, value);
  }
}

}  // namespace

const RegisterModel kCcmModel = {ResetCcm, nullptr, WriteCcm};
const RegisterModel kAnalogModel = {ResetAnalog, ReadAnalog, WriteAnalog};

int PllOffset(unsigned pll) {
  for (const Pll& p : kPlls) {
    if (p.number == pll) return static_cast<int>(p.offset);
  }
  return -1;
}

void SetPllLockFault(unsigned pll, bool on) {
  if (PllOffset(pll) < 0) return;
  LockModels();
  if (on) {
    State()->never_lock.fetch_or(1u << pll);
  } else {
    State()->never_lock.fetch_and(~(1u << pll));
  }
  UnlockModels();
}

bool PllLockFault(unsigned pll) {
  return PllOffset(pll) >= 0 && (State()->never_lock.load() >> pll & 1) != 0;
}

}  // namespace sim::board
