/*
 * Computes the wanted word from a fresh read and stores it only if the word still holds what was
 * read, so a change made in between leads to another round.
 */
#include "pads/atomic_bits.h"

#include "platform/registers.h"

namespace kestra::pads {
namespace {

template <class Change>
bool Update(volatile DWORD* word, Change change) {
  for (DWORD attempts = 0;;) {
    const DWORD old = RegRead32(word);
    const DWORD desired = change(old);
    if (desired == old) return true;
    // Checked after the comparison, so a word that another writer has meanwhile brought to the
    // wanted value still succeeds.
    if (attempts == kAtomicAttempts) return false;
    ++attempts;
    if (RegCompareExchange32(word, desired, old) == old) return true;
  }
}

}  // namespace

bool AtomicClearBits(volatile DWORD* word, DWORD mask) {
  return Update(word, [mask](DWORD old) { return old & ~mask; });
}

bool AtomicSetBits(volatile DWORD* word, DWORD mask) {
  return Update(word, [mask](DWORD old) { return old | mask; });
}

bool AtomicModifyBits(volatile DWORD* word, DWORD mask, DWORD value) {
  return Update(word, [mask, value](DWORD old) { return (old & ~mask) | (value & mask); });
}

}  // namespace kestra::pads
