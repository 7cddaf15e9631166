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

namespace detail {

template <class Change>
bool UpdateBits(volatile DWORD* word, Change change) {
  for (DWORD attempts = 0;;) {
    const DWORD old = RegRead32(word);
    const DWORD desired = change(old);
    if (desired == old) return true;
    if (attempts == kAtomicAttempts) return false;
    ++attempts;
    if (RegCompareExchange32(word, desired, old) == old) return true;
  }
}

}  // namespace detail

// Each returns false when the update was given up after kAtomicAttempts
// failed exchanges; no exchange is made when nothing would change.
inline bool AtomicClearBits(volatile DWORD* word, DWORD mask) {
  return detail::UpdateBits(word, [mask](DWORD old) { return old & ~mask; });
}
inline bool AtomicSetBits(volatile DWORD* word, DWORD mask) {
  return detail::UpdateBits(word, [mask](DWORD old) { return old | mask; });
}
// Replaces the bits of mask with those of value (bits of value outside mask
// are not applied).
inline bool AtomicModifyBits(volatile DWORD* word, DWORD mask, DWORD value) {
  return detail::UpdateBits(word,
                            [mask, value](DWORD old) { return (old & ~mask) | (value & mask); });
}

}  // namespace kestra::pads
