/*
 * Binds the generated row, select-input and pin arrays into three constant tables and picks one by
 * processor variant. The tables hold pointers and counts, so a lookup copies nothing and the
 * returned reference stays valid for the whole run.
 */
#include "pads/pad_tables.h"

#include "frame/hardware.h"
#include "pads/tables_generated.h"

namespace kestra::pads {
namespace {

template <class Row, std::size_t N>
constexpr std::size_t Count(const Row (&)[N]) {
  return N;
}

// The values fill PadTable by position, so their order must follow its fields.
#define KESTRA_PAD_TABLE(name)                                                           \
  PadTable {                                                                             \
    kRows##name, Count(kRows##name), kSelects##name, Count(kSelects##name), kPins##name, \
        Count(kPins##name)                                                               \
  }

constexpr PadTable kTableU = KESTRA_PAD_TABLE(U);
constexpr PadTable kTableQ = KESTRA_PAD_TABLE(Q);
constexpr PadTable kTableX = KESTRA_PAD_TABLE(X);

}  // namespace

const PadTable& PadTableFor(DWORD variant) {
  if (variant == kVariantMx6q || variant == kVariantMx6d) return kTableQ;
  if (variant == kVariantMx6x) return kTableX;
  return kTableU;
}

// Compares addresses, not contents. An unknown variant falls back to table U and so gives true.
bool TableTakesRevisionCorrection(DWORD variant) {
  return &PadTableFor(variant) != &kTableX;
}

}  // namespace kestra::pads
