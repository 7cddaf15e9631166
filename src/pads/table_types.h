// The built-in pad tables as data: one record per pad, per select-input
// register and per wired pin. The database is built from these at load.
#pragma once

#include "pads/pad_records.h"

namespace kestra::pads {

// A pad of a processor family, at its slot.
struct PadRow {
  WORD slot;
  DWORD mux;      // physical address of the mux register
  DWORD control;  // physical address of the pad-control register, 0 when none
  DWORD alt[kAltCount];
};

// A select-input register and the pads it can take the input from.
struct InputSelectRow {
  WORD number;
  DWORD reg;                   // physical address
  DWORD code;                  // the SignalCode of the input it steers
  WORD candidates[kAltCount];  // slots by position, 0 for an empty place
};

// A SODIMM pin (or module-internal signal) and the slot of its pad.
struct PinRow {
  WORD pin;
  WORD slot;
};

// The entry of a function steered by select-input record n.
constexpr DWORD Isel(DWORD n) {
  return InputSelectReference(n);
}

struct PadTable {
  const PadRow* rows;
  std::size_t row_count;
  const InputSelectRow* selects;
  std::size_t select_count;
  const PinRow* pins;
  std::size_t pin_count;
};

}  // namespace kestra::pads
