// Bit changes of a register shared with other threads, processes and drivers:
// a bounded compare-exchange loop, so that concurrent changes of other bits
// of the same word are kept. Inline: a pin change is one of these on its
// data register.
#pragma once

#include "platform/ce_types.h"
#include "platform/registers.h"

namespace kestra::pads {

// Attempts before an update under contention is given up.
constexpr DWORD kAtomicAttempts = 500;

// Each returns false when the update was given up after kAtomicAttempts
// failed exchanges; no exchange is made when nothing would change.
inline bool AtomicClearBits(volatile DWORD* word, DWORD mask) {
  return RegModifyBits32(word, mask, 0, kAtomicAttempts);
}
inline bool AtomicSetBits(volatile DWORD* word, DWORD mask) {
  return RegModifyBits32(word, mask, mask, kAtomicAttempts);
}
// Replaces the bits of mask with those of value (bits of value outside mask
// are not applied).
inline bool AtomicModifyBits(volatile DWORD* word, DWORD mask, DWORD value) {
  return RegModifyBits32(word, mask, value, kAtomicAttempts);
}

}  // namespace kestra::pads
