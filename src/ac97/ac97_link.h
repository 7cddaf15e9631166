// The process-wide state of the AC97 link and the controller registers it
// drives: SSI1 in AC97 mode.
#pragma once

#include "platform/ce_types.h"

namespace kestra::ac97 {

// SSI1, mapped while the link is up.
constexpr DWORD kSsiPhysical = 0x02028000;
constexpr DWORD kSsiSize = 92;

// Controller registers (offsets into SSI1).
constexpr DWORD kSisr = 0x14;    // interrupt status
constexpr DWORD kSacnt = 0x38;   // AC97 control
constexpr DWORD kSacadd = 0x3C;  // command address
constexpr DWORD kSacdat = 0x40;  // command data

constexpr DWORD kSisrCommandAddressUpdated = 0x40000;
constexpr DWORD kSisrCommandDataUpdated = 0x20000;
constexpr DWORD kSacntRead = 0x08;   // starts a read command; clears once it has gone out
constexpr DWORD kSacntWrite = 0x10;  // starts a write command; clears once it has gone out
constexpr DWORD kSacntCommands = kSacntRead | kSacntWrite;
// AC97 mode and variable-rate mode: what the control register is set back
// to after a read that got no answer.
constexpr DWORD kSacntAc97Mode = 3;

// The highest codec register index the command address can carry.
constexpr DWORD kLastRegister = 0x7F;

struct Link {
  void* ssi;            // SSI1's registers; null while the link is down
  volatile LONG users;  // AC97_Alloc calls not yet matched by AC97_Free
  HANDLE mutex;         // "ACLINK_CONTROL", opened while the link is up
};

extern Link g_link;

// Reads DoNotLock afresh: callers change it at any time.
bool LockingOff();

}  // namespace kestra::ac97
