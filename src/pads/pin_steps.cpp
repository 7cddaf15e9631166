#include "pads/pin_args.h"

namespace kestra::pads {

// Returns PadSetFunction's result; 0 without writing when the pad has no GPIO.
DWORD InitGpio(const PadDescriptor& pad, DWORD arg, DWORD output, DWORD value) {
  if (output != 0 && Inverted(arg)) value = InvertLevel(value);
  if (GpioNumberOf(pad) == 0) return 0;
  if (output != 0) {
    PadSetControl(pad, kOutputPadControl);
    return PadSetFunction(pad, value != 0 ? kGpioOutputHigh : kGpioOutputLow);
  }
  if (value != kKeepPadControl) PadSetControl(pad, value);
  return PadSetFunction(pad, kGpioInput);
}

DWORD InitGpioInterrupt(const PadDescriptor& pad, DWORD mode, DWORD padctl) {
  const DWORD control = padctl | kInterruptPadControl;
  if (control != kKeepPadControl) PadSetControl(pad, control);
  const DWORD gpio = PadSetFunction(pad, kGpioInput);
  GpioConfigureInterrupt(pad, mode);
  return kGpioSysintrBase + GpioNumberOf(gpio);
}

// A line that does not exist reads 0 also when the caller inverts it.
DWORD ReadLevel(const PadDescriptor& pad, DWORD arg) {
  if (GpioNumberOf(pad) == 0) return 0;
  const DWORD level = GpioRead(pad);
  return Inverted(arg) ? InvertLevel(level) : level;
}

}  // namespace kestra::pads
