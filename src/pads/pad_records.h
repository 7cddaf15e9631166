// The records that describe a pad and a select-input choice, and the 32-bit
// SignalCode by which callers name a pad function.
#pragma once

#include "platform/ce_types.h"

namespace kestra::pads {

constexpr DWORD kAltCount = 8;
constexpr DWORD kGpioAlt = 5;

// Physical base of the pad multiplexer and the span the pad tables may address.
constexpr DWORD kIomuxcPhysical = 0x020E0000;
constexpr DWORD kIomuxcWindow = 0x1000;

// A pad: its mux and pad-control registers (physical addresses) and the
// entries of ALT0 to ALT7. An entry is 0 (no function), odd (a SignalCode)
// or even (a reference to an InputSelect). The no-pad descriptor is all zero.
struct PadDescriptor {
  DWORD mux;
  DWORD control;
  DWORD alt[kAltCount];
};

// A select-input (daisy) register: the input function it steers and the
// pads that can feed it, by their slot, in the order of the register's
// encoding (empty places 0).
struct InputSelect {
  DWORD reg;
  DWORD code;
  DWORD candidates[kAltCount];
};

static_assert(sizeof(PadDescriptor) == 40);
static_assert(offsetof(PadDescriptor, mux) == 0 && offsetof(PadDescriptor, control) == 4);
static_assert(offsetof(PadDescriptor, alt) == 8);
static_assert(sizeof(InputSelect) == 40);
static_assert(offsetof(InputSelect, reg) == 0 && offsetof(InputSelect, code) == 4);
static_assert(offsetof(InputSelect, candidates) == 8);

// SignalCode fields.
constexpr DWORD kClassMask = 0x000000FF;
constexpr DWORD kInstanceMask = 0x0000FF00;
constexpr DWORD kSignalMask = 0x001F0000;
constexpr DWORD kInputBit = 0x00200000;
constexpr DWORD kOutputBit = 0x00400000;
constexpr DWORD kLevelBit = 0x00800000;
constexpr DWORD kLineShift = 24;

constexpr DWORD CodeClass(DWORD code) {
  return code & kClassMask;
}
constexpr DWORD CodeInstance(DWORD code) {
  return (code & kInstanceMask) >> 8;
}
constexpr DWORD CodeLine(DWORD code) {
  return code >> kLineShift;
}
constexpr bool IsSignalCode(DWORD entry) {
  return (entry & 1) != 0;
}
constexpr bool IsInputSelectReference(DWORD entry) {
  return entry != 0 && (entry & 1) == 0;
}

// References to InputSelects are even and never 0.
constexpr DWORD InputSelectReference(DWORD number) {
  return (number + 1) << 1;
}
constexpr DWORD InputSelectNumber(DWORD entry) {
  return (entry >> 1) - 1;
}

constexpr DWORD kClassUart = 0x07;
constexpr DWORD kClassGpio = 0x0B;
constexpr DWORD kClassAudio = 0x2D;

// GPIO commands accepted in place of a function code.
constexpr DWORD kGpioInput = 0x0026000B;
constexpr DWORD kGpioOutputLow = 0x0046000B;
constexpr DWORD kGpioOutputHigh = 0x00C6000B;

constexpr bool IsGpioClass(DWORD code) {
  return (code & 0xFE) == 0x0A;
}

// The GPIO of a pad's ALT5 entry: bank × 32 + bit, 0 when there is none.
constexpr DWORD GpioNumberOf(DWORD alt5) {
  if (alt5 == 0 || !IsSignalCode(alt5) || CodeClass(alt5) != kClassGpio) return 0;
  return ((CodeInstance(alt5) & 7) << 5) + (CodeLine(alt5) & 31);
}

constexpr DWORD GpioNumberOf(const PadDescriptor& pad) {
  return GpioNumberOf(pad.alt[kGpioAlt]);
}

}  // namespace kestra::pads
