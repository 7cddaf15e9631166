// The pin and GPIO-number arguments of the pin exports.
#pragma once

#include "pads/pad_database.h"
#include "pads/pad_ops.h"

namespace kestra::pads {

// Bit 8 of a pin or GPIO-number argument inverts the levels it reads and
// writes; bits 0 to 7 are the number, other bits are ignored.
constexpr DWORD kInvertFlag = 0x100;

constexpr bool Inverted(DWORD arg) {
  return (arg & kInvertFlag) != 0;
}
constexpr DWORD InvertLevel(DWORD value) {
  return value == 0 ? 1 : 0;
}

// Pad-control values of the pin initialisations.
constexpr DWORD kOutputPadControl = 0xB0;
constexpr DWORD kInterruptPadControl = 0x10080;
constexpr DWORD kKeepPadControl = 0xFFFFFFFF;

// Interrupt numbers of GPIO lines.
constexpr DWORD kGpioSysintrBase = 0x80;

// Steps shared by the SODIMM-pin and GPIO-number families.
DWORD InitGpio(const PadDescriptor& pad, DWORD arg, DWORD output, DWORD value);
DWORD InitGpioInterrupt(const PadDescriptor& pad, DWORD mode, DWORD padctl);
DWORD ReadLevel(const PadDescriptor& pad, DWORD arg);
inline void WriteLevel(const PadDescriptor& pad, DWORD arg, DWORD value) {
  GpioWrite(pad, Inverted(arg) ? InvertLevel(value) : value);
}

}  // namespace kestra::pads
