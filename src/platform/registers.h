// Register access through a mapped base, in the CE driver style. On the
// module each is one volatile access of the stated width; on the host the
// simulated module performs the access so that device behaviour happens at
// the access itself.
#pragma once

#include "platform/ce_types.h"

#if defined(_WIN32)

inline DWORD RegRead32(const volatile void* reg) {
  return *static_cast<const volatile DWORD*>(reg);
}
inline WORD RegRead16(const volatile void* reg) {
  return *static_cast<const volatile WORD*>(reg);
}
inline BYTE RegRead8(const volatile void* reg) {
  return *static_cast<const volatile BYTE*>(reg);
}
inline void RegWrite32(volatile void* reg, DWORD value) {
  *static_cast<volatile DWORD*>(reg) = value;
}
inline void RegWrite16(volatile void* reg, WORD value) {
  *static_cast<volatile WORD*>(reg) = value;
}
inline void RegWrite8(volatile void* reg, BYTE value) {
  *static_cast<volatile BYTE*>(reg) = value;
}

#else

extern "C" {
DWORD SimRegRead32(const volatile void* reg);
WORD SimRegRead16(const volatile void* reg);
BYTE SimRegRead8(const volatile void* reg);
void SimRegWrite32(volatile void* reg, DWORD value);
void SimRegWrite16(volatile void* reg, WORD value);
void SimRegWrite8(volatile void* reg, BYTE value);
}

inline DWORD RegRead32(const volatile void* reg) {
  return SimRegRead32(reg);
}
inline WORD RegRead16(const volatile void* reg) {
  return SimRegRead16(reg);
}
inline BYTE RegRead8(const volatile void* reg) {
  return SimRegRead8(reg);
}
inline void RegWrite32(volatile void* reg, DWORD value) {
  SimRegWrite32(reg, value);
}
inline void RegWrite16(volatile void* reg, WORD value) {
  SimRegWrite16(reg, value);
}
inline void RegWrite8(volatile void* reg, BYTE value) {
  SimRegWrite8(reg, value);
}

#endif

// Compare-exchange of a 32-bit register: the platform's interlocked operation
// (on the host it reaches the simulated register like the other accessors).
#include "platform/coredll.h"
inline DWORD RegCompareExchange32(volatile void* reg, DWORD exchange, DWORD comparand) {
  return static_cast<DWORD>(InterlockedCompareExchange(
      static_cast<volatile LONG*>(reg), static_cast<LONG>(exchange), static_cast<LONG>(comparand)));
}

// Replaces the bits of mask in a 32-bit register shared with other threads,
// processes and drivers by the bits of value (bits of value outside mask are
// not applied): read, and while that changes the word, compare-exchange and
// read again, at most attempts exchanges. True when the word holds the new
// bits (no exchange is made when nothing would change), false when the
// update was given up. The loop is the same over the module's accessors and
// over the host stand-in's own (ModifyBitsWith).
template <class Read, class Exchange>
inline bool ModifyBitsWith(Read read, Exchange exchange, DWORD mask, DWORD value, DWORD attempts) {
  for (DWORD tried = 0;;) {
    const DWORD old = read();
    const DWORD desired = (old & ~mask) | (value & mask);
    if (desired == old) return true;
    if (tried == attempts) return false;
    ++tried;
    if (exchange(desired, old) == old) return true;
  }
}

#if defined(_WIN32)
inline bool RegModifyBits32(volatile void* reg, DWORD mask, DWORD value, DWORD attempts) {
  return ModifyBitsWith(
      [reg] { return RegRead32(reg); },
      [reg](DWORD desired, DWORD old) { return RegCompareExchange32(reg, desired, old); }, mask,
      value, attempts);
}
#else
// On the host the whole loop is one call into the simulated module.
extern "C" BOOL SimRegModifyBits32(volatile void* reg, DWORD mask, DWORD value, DWORD attempts);
inline bool RegModifyBits32(volatile void* reg, DWORD mask, DWORD value, DWORD attempts) {
  return SimRegModifyBits32(reg, mask, value, attempts) != FALSE;
}
#endif

// Keeps the register block of reg for the calling thread's accesses while it
// lives, so that no other access of the block comes between them (a
// read-modify-compare-exchange of a word whose block is shared with other
// processes). The module has nothing to take: its accesses are the bus's.
#if defined(_WIN32)
class RegisterBlockHold {
 public:
  explicit RegisterBlockHold(volatile void*) {}
};
#else
extern "C" {
void* SimRegHold(volatile void* reg);
void SimRegRelease(void* hold);
}
class RegisterBlockHold {
 public:
  explicit RegisterBlockHold(volatile void* reg) : hold_(SimRegHold(reg)) {}
  ~RegisterBlockHold() {
    if (hold_ != nullptr) SimRegRelease(hold_);
  }
  RegisterBlockHold(const RegisterBlockHold&) = delete;
  RegisterBlockHold& operator=(const RegisterBlockHold&) = delete;

 private:
  void* hold_;
};
#endif

// Register address at a byte offset from a mapped base.
inline volatile DWORD* RegAt(void* base, DWORD offset) {
  return reinterpret_cast<volatile DWORD*>(static_cast<BYTE*>(base) + offset);
}
