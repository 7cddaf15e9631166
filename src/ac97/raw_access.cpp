// Codec register access through SSI1's AC97 command registers, without the
// link lock: callers hold Ac97Lock around these.
#include "ac97/ac97.h"
#include "ac97/ac97_link.h"
#include "ac97/register_lists.h"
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
  for (DWORD reg : kDumpRegisters) {
    WORD scratch = 0;
    RawAC97Read(reg, &scratch);
  }
}
