// The processor's own identification registers, which no kernel call
// reaches: coprocessor 15 answers the code running on the processor itself.
#pragma once

#include "platform/ce_types.h"

#if defined(__arm__)

// The processor's mode, from the mode bits of the CPSR, which code in any
// mode may read. Only the privileged modes (FIQ, IRQ, supervisor, monitor,
// abort, hypervisor, undefined, system) can read coprocessor 15; user mode
// (0x10), where applications and the library run, takes an undefined
// instruction exception instead.
inline bool InPrivilegedMode() {
  DWORD cpsr;
  asm volatile("mrs %0, cpsr" : "=r"(cpsr));
  switch (cpsr & 0x1F) {
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x16:
    case 0x17:
    case 0x1A:
    case 0x1B:
    case 0x1F:
      return true;
    default:
      return false;
  }
}

// The main ID register (CP15 c0, opcode 0) where the mode allows the read;
// in user mode 0, which matches no processor record, as the register of the
// module's i.MX6 matches none.
inline DWORD ReadMainIdRegister() {
  if (!InPrivilegedMode()) return 0;
  DWORD value;
  asm volatile("mrc p15, 0, %0, c0, c0, 0" : "=r"(value));
  return value;
}

#elif defined(_WIN32)

// The i686 build stands in for the module to check layouts and imports; it
// has no coprocessor 15 and reads as a processor of no known kind.
inline DWORD ReadMainIdRegister() {
  return 0;
}

#else

// On the host the simulated module answers with the board's processor.
extern "C" DWORD SimReadMainIdRegister();
inline DWORD ReadMainIdRegister() {
  return SimReadMainIdRegister();
}

#endif
