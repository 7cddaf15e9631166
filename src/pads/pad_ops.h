// Operations on one pad: select the function that serves a SignalCode, write
// its pad control, force its input path on, and use its GPIO. Every higher
// layer works through these; none touches pad or GPIO registers directly.
#pragma once

#include "pads/pad_records.h"

namespace kestra::pads {

// Interrupt modes: the processor's ICR encoding, both edges, and "leave as is".
constexpr DWORD kInterruptLowLevel = 0;
constexpr DWORD kInterruptHighLevel = 1;
constexpr DWORD kInterruptRisingEdge = 2;
constexpr DWORD kInterruptFallingEdge = 3;
constexpr DWORD kInterruptBothEdges = 4;
constexpr DWORD kInterruptUnchanged = 5;

// GpioWrite's value that makes the line an input.
constexpr DWORD kGpioMakeInput = 0xFFFFFFFF;

DWORD PadSetFunction(const PadDescriptor& pad, DWORD code);
DWORD PadSetControl(const PadDescriptor& pad, DWORD value);
void PadSetInputOverride(const PadDescriptor& pad, DWORD on);

void GpioWrite(const PadDescriptor& pad, DWORD value);
DWORD GpioRead(const PadDescriptor& pad);
void GpioConfigureInterrupt(const PadDescriptor& pad, DWORD mode);
void GpioClearInterrupt(const PadDescriptor& pad);

DWORD InputSelectMatches(const InputSelect& isel, DWORD code);
const PadDescriptor* InputSelectApply(const InputSelect& isel, const PadDescriptor& pad);

}  // namespace kestra::pads
