// Build-time checks of the generated tables: a table that breaks one of these
// does not compile.
#include "pads/pad_database.h"
#include "pads/tables_generated.h"

namespace kestra::pads {
namespace {

constexpr bool InWindow(DWORD physical) {
  return physical >= kIomuxcPhysical && physical - kIomuxcPhysical < kIomuxcWindow &&
         (physical & 3) == 0;
}

template <std::size_t S>
constexpr bool HasSelect(const InputSelectRow (&selects)[S], DWORD number) {
  for (const InputSelectRow& s : selects) {
    if (s.number == number) return true;
  }
  return false;
}

template <std::size_t R>
constexpr bool HasSlot(const PadRow (&rows)[R], DWORD slot) {
  for (const PadRow& r : rows) {
    if (r.slot == slot) return true;
  }
  return false;
}

// Every pad in range, once, with its registers inside the pad multiplexer and
// a GPIO at ALT5 of bank 1 to 7; every reference to a select-input record
// names one of the table.
template <std::size_t R, std::size_t S>
constexpr bool RowsSound(const PadRow (&rows)[R], const InputSelectRow (&selects)[S]) {
  bool slot_seen[kSlotCount] = {};
  bool gpio_seen[kGpioCount] = {};
  for (const PadRow& r : rows) {
    if (r.slot == 0 || r.slot >= kSlotCount || slot_seen[r.slot]) return false;
    slot_seen[r.slot] = true;
    if (!InWindow(r.mux) || (r.control != 0 && !InWindow(r.control))) return false;
    for (DWORD alt = 0; alt < kAltCount; ++alt) {
      const DWORD e = r.alt[alt];
      if (IsInputSelectReference(e) && !HasSelect(selects, InputSelectNumber(e))) return false;
    }
    const DWORD gpio = r.alt[kGpioAlt];
    if (!IsSignalCode(gpio) || CodeClass(gpio) != kClassGpio) return false;
    if (CodeInstance(gpio) < 1 || CodeInstance(gpio) > 7 || CodeLine(gpio) > 31) return false;
    const DWORD n = GpioNumberOf(gpio);
    if (gpio_seen[n]) return false;
    gpio_seen[n] = true;
  }
  return true;
}

template <std::size_t R, std::size_t S>
constexpr bool SelectsSound(const PadRow (&rows)[R], const InputSelectRow (&selects)[S]) {
  bool seen[kSelectCount] = {};
  for (const InputSelectRow& s : selects) {
    if (s.number >= kSelectCount || seen[s.number]) return false;
    seen[s.number] = true;
    if (!InWindow(s.reg) || !IsSignalCode(s.code)) return false;
    for (DWORD c : s.candidates) {
      if (c != 0 && !HasSlot(rows, c)) return false;
    }
  }
  return true;
}

template <std::size_t R, std::size_t P>
constexpr bool PinsSound(const PadRow (&rows)[R], const PinRow (&pins)[P]) {
  bool seen[kPinCount] = {};
  for (const PinRow& p : pins) {
    if (p.pin == 0 || p.pin >= kPinCount || seen[p.pin] || !HasSlot(rows, p.slot)) return false;
    seen[p.pin] = true;
  }
  return true;
}

static_assert(RowsSound(kRowsU, kSelectsU) && SelectsSound(kRowsU, kSelectsU) &&
              PinsSound(kRowsU, kPinsU));
static_assert(RowsSound(kRowsQ, kSelectsQ) && SelectsSound(kRowsQ, kSelectsQ) &&
              PinsSound(kRowsQ, kPinsQ));
static_assert(RowsSound(kRowsX, kSelectsX) && SelectsSound(kRowsX, kSelectsX) &&
              PinsSound(kRowsX, kPinsX));

// The first set of slots and select-input records is what tables U and Q fill.
template <std::size_t R, std::size_t S>
constexpr bool FirstSetOnly(const PadRow (&rows)[R], const InputSelectRow (&selects)[S]) {
  for (const PadRow& r : rows) {
    if (r.slot >= kSlotsFirstSet) return false;
  }
  for (const InputSelectRow& s : selects) {
    if (s.number >= kSelectsFirstSet) return false;
  }
  return true;
}
static_assert(FirstSetOnly(kRowsU, kSelectsU) && FirstSetOnly(kRowsQ, kSelectsQ));

}  // namespace
}  // namespace kestra::pads
