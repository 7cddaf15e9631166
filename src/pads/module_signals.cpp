// Module-internal signals driven by name. These only drive the GPIO; the
// board set-up switches the pads to their GPIO function.
#include "exports/export.h"
#include "frame/hardware.h"
#include "pads/pin_args.h"
#include "platform/coredll.h"

using namespace kestra::pads;

namespace {

constexpr DWORD kPinEnetReset = 202;
constexpr DWORD kPinWlanPower = 203;
constexpr DWORD kPinWlanReset = 204;
constexpr DWORD kPinAc97Reset = 205;
constexpr DWORD kPinAudioFrameSync = 206;
constexpr DWORD kPinAudioTransmit = 207;

// Audio-port codes, with the port number in the instance byte.
constexpr DWORD kAudioFrameSync = 0x004C002D;
constexpr DWORD kAudioTransmit = 0x0042002D;

void DriveReset(DWORD pin, DWORD assert) {
  GpioWrite(PinPad(pin), assert != 0 ? 0 : 1);
}

}  // namespace

KESTRA_API void WINAPI ModuleResetEnet(DWORD assert) {
  DriveReset(kPinEnetReset, assert);
}

KESTRA_API void WINAPI ModuleResetRgmii() {}

// The AC97 cold reset: the codec's sync and data lines are held low while its
// reset line pulses, then given back to the audio port.
KESTRA_API DWORD WINAPI ModuleResetAC97() {
  const DWORD port = PadDatabaseVariant() == kestra::kVariantMx6x ? 5 : 3;
  PadSetFunction(PinPad(kPinAudioFrameSync), kGpioOutputLow);
  PadSetFunction(PinPad(kPinAudioTransmit), kGpioOutputLow);
  Sleep(10);
  PadSetFunction(PinPad(kPinAc97Reset), kGpioOutputLow);
  Sleep(10);
  PadSetFunction(PinPad(kPinAc97Reset), kGpioOutputHigh);
  Sleep(1000);
  PadSetFunction(PinPad(kPinAudioFrameSync), kAudioFrameSync | port << 8);
  return PadSetFunction(PinPad(kPinAudioTransmit), kAudioTransmit | port << 8);
}

KESTRA_API void WINAPI ModulePowerWLAN(DWORD on) {
  GpioWrite(PinPad(kPinWlanPower), on);
}

KESTRA_API void WINAPI ModuleResetWLAN(DWORD assert) {
  DriveReset(kPinWlanReset, assert);
}
