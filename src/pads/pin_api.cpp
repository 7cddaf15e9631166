// The SODIMM pin family: pins named by their connector number (201 to 213
// for module-internal signals), looked up in the pin table.
#include "exports/export.h"
#include "pads/pin_args.h"

using namespace kestra::pads;

namespace {

// Pin 106 of DualLite/Solo and Quad/Dual modules has no pad of its own: it is
// made from three pads addressed by slot.
constexpr DWORD kCompositePin = 106;
constexpr DWORD kCompositeLowSlot = 45;
constexpr DWORD kCompositeSlots[] = {35, 16};
constexpr DWORD kCompositeResultSlot = 16;

DWORD InitCompositePin(DWORD value) {
  const PadDescriptor& low = SlotPad(kCompositeLowSlot);
  PadSetControl(low, kOutputPadControl);
  PadSetFunction(low, kGpioOutputLow);
  for (DWORD slot : kCompositeSlots) {
    const PadDescriptor& pad = SlotPad(slot);
    PadSetControl(pad, kOutputPadControl);
    PadSetFunction(pad, value != 0 ? kGpioOutputLow : kGpioOutputHigh);
  }
  return GpioNumberOf(SlotPad(kCompositeResultSlot));
}

}  // namespace

KESTRA_API DWORD WINAPI SPinSet(DWORD pin, DWORD code) {
  return PadSetFunction(PinPad(pin), code);
}

KESTRA_API DWORD WINAPI SPinValid(DWORD pin) {
  return GpioNumberOf(PinPad(pin)) != 0 ? 1 : 0;
}

KESTRA_API DWORD WINAPI SPinGpio(DWORD pin) {
  return GpioNumberOf(PinPad(pin));
}

KESTRA_API DWORD WINAPI SPinGpioInit(DWORD pin, DWORD output, DWORD value) {
  const PadDescriptor& pad = PinPad(pin);
  if (GpioNumberOf(pad) != 0) {
    InitGpio(pad, pin, output, value);
    return GpioNumberOf(pad);
  }
  if ((pin & 0xFF) == kCompositePin && output != 0) {
    return InitCompositePin(Inverted(pin) ? InvertLevel(value) : value);
  }
  return 0;
}

KESTRA_API DWORD WINAPI SPinGpioGet(DWORD pin) {
  return ReadLevel(PinPad(pin), pin);
}

KESTRA_API void WINAPI SPinGpioSet(DWORD pin, DWORD value) {
  WriteLevel(PinPad(pin), pin, value);
}

KESTRA_API DWORD WINAPI SPinInterruptInit(DWORD pin, DWORD mode, DWORD padctl) {
  return InitGpioInterrupt(PinPad(pin), mode, padctl);
}

KESTRA_API void WINAPI SPinClearInterrupt(DWORD pin) {
  GpioClearInterrupt(PinPad(pin));
}

KESTRA_API DWORD WINAPI SPinGpioSetPad(DWORD pin, DWORD value) {
  return PadSetControl(PinPad(pin), value);
}
