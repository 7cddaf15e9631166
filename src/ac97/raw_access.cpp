// Codec register access through SSI1's AC97 command registers, without the
// link lock: callers hold Ac97Lock around these.
#include "ac97/ac97.h"
#include "ac97/ac97_link.h"
#include "exports/export.h"
#include "platform/coredll.h"
#include "platform/registers.h"

using namespace kestra::ac97;

namespace {

constexpr int kReadAttempts = 5;
// Poll limits in microseconds.
constexpr DWORD kCommandOutUs = 1000;
constexpr DWORD kAddressUs = 100;
constexpr DWORD kDataUs = 42;
constexpr DWORD kWriteSettleUs = 10;
constexpr DWORD kWriteOutUs = 100;

DWORD* Ssi(DWORD offset) {
  return const_cast<DWORD*>(RegAt(g_link.ssi, offset));
}

// The register list of the dump, ended by the sentinel.
constexpr DWORD kDumpEnd = 0xFFFFFFFF;
constexpr DWORD kDumpList[] = {
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A,    0x1C,
    0x20, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2C, 0x2E, 0x32, 0x3A, 0x4C, 0x4E, 0x50, 0x52,    0x54,
    0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x76, 0x78, 0x7A, 0x7C, 0x7E, kDumpEnd};
static_assert(sizeof kDumpList / sizeof kDumpList[0] == 44, "43 registers and the sentinel");

// Starts one write command of the value to the register and waits for it to
// go out; true when it did.
bool SendWrite(DWORD control, DWORD reg, DWORD value) {
  RegWrite32(Ssi(kSacadd), reg << 12);
  RegWrite32(Ssi(kSacdat), value << 4);
  RegWrite32(Ssi(kSacnt), (control & ~kSacntCommands) | kSacntWrite);
  udelay(kWriteSettleUs);
  return udelay_poll(kWriteOutUs, Ssi(kSacnt), kSacntCommands, 0) == 0;
}

}  // namespace

// The command-data flag may miss a reply that did come: a second attempt
// that sees the address flag but not the data flag takes the data as it is.
KESTRA_API DWORD WINAPI RawAC97Read(DWORD reg, WORD* value) {
  if (g_link.ssi == nullptr || value == nullptr || reg > kLastRegister) return 0;
  bool second_chance = false;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const DWORD control = RegRead32(Ssi(kSacnt));
    if ((control & kSacntCommands) != 0) RegWrite32(Ssi(kSacnt), control & ~kSacntCommands);
    RegWrite32(Ssi(kSacadd), reg << 12);
    RegWrite32(Ssi(kSacnt), (control & ~kSacntCommands) | kSacntRead);
    RegRead32(Ssi(kSacadd));  // clears a command-address flag left from before
    udelay_poll(kCommandOutUs, Ssi(kSacnt), kSacntCommands, 0);
    bool answered = false;
    if (udelay_poll(kAddressUs, Ssi(kSisr), kSisrCommandAddressUpdated,
                    kSisrCommandAddressUpdated) != 0) {
      if (udelay_poll(kDataUs, Ssi(kSisr), kSisrCommandDataUpdated, kSisrCommandDataUpdated) != 0 ||
          second_chance) {
        answered = true;
      } else {
        second_chance = true;
      }
    }
    if (answered) {
      *value = static_cast<WORD>(RegRead32(Ssi(kSacdat)) >> 4);
      return 1;
    }
    RegWrite32(Ssi(kSacnt), kSacntAc97Mode);
  }
  return 0;
}
KESTRA_ALIAS(AC97_RawRead, RawAC97Read)

// A command still pending is given a millisecond to clear before the write;
// a write that does not go out is sent once more.
KESTRA_API DWORD WINAPI RawAC97Write(DWORD reg, DWORD value) {
  if (g_link.ssi == nullptr || reg > kLastRegister) return 0;
  const DWORD control = RegRead32(Ssi(kSacnt));
  if ((control & kSacntCommands) != 0) {
    RegWrite32(Ssi(kSacnt), control & ~kSacntCommands);
    Sleep(1);
  }
  if (SendWrite(control, reg, value)) return 1;
  if ((RegRead32(Ssi(kSacnt)) & kSacntCommands) != 0) {
    RegWrite32(Ssi(kSacnt), control & ~kSacntCommands);
  }
  return SendWrite(control, reg, value) ? 1 : 0;
}
KESTRA_ALIAS(AC97_RawWrite, RawAC97Write)

KESTRA_API void WINAPI DumpAC97Regs() {
  for (const DWORD* reg = kDumpList; *reg != kDumpEnd; ++reg) {
    WORD scratch = 0;
    RawAC97Read(*reg & 0xFF, &scratch);
  }
}
