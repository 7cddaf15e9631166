// The processor's own identification registers, which no kernel call
// reaches: coprocessor 15 answers the code running on the processor itself.
#pragma once

#include "platform/ce_types.h"

#if defined(__arm__)

// The main ID register (CP15 c0, opcode 0).
inline DWORD ReadMainIdRegister() {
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
