// Bit changes of a register shared with other threads, processes and drivers:
// a bounded compare-exchange loop, so that concurrent changes of other bits
// of the same word are kept.
#pragma once

#include "platform/ce_types.h"

namespace kestra::pads {

// Attempts before an update under contention is given up.
constexpr DWORD kAtomicAttempts = 500;

// Each returns false when the update was given up after kAtomicAttempts
// failed exchanges; no exchange is made when nothing would change.
bool AtomicClearBits(volatile DWORD* word, DWORD mask);
bool AtomicSetBits(volatile DWORD* word, DWORD mask);
// Replaces the bits of mask with those of value (bits of value outside mask
// are not applied).
bool AtomicModifyBits(volatile DWORD* word, DWORD mask, DWORD value);

}  // namespace kestra::pads
