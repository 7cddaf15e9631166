// The SPI, I2C port 2 and USB OTG configurators and the USB and GSM switches.
#include "connector/connector_exports.h"
#include "connector/spi_i2c_usb_recipes.h"
#include "exports/export.h"
#include "frame/hardware.h"

using namespace kestra::connector;

namespace {

const SpiPort* FindSpiPort(DWORD port) {
  for (const SpiPort& p : kSpiPorts) {
    if (p.port == port) return &p;
  }
  return nullptr;
}

constexpr DWORD kChipSelectCount = 4;

}  // namespace

// There is no release: the pins stay as they are until something else
// changes them.
KESTRA_API void WINAPI sodimm200_spi(DWORD port, DWORD chip_selects) {
  const SpiPort* spi = FindSpiPort(port);
  if (spi == nullptr) return;
  if (port == 1 &&
      (OnTableX() || kestra::pads::SlotOf(kestra::pads::PinPad(kSpi1Pin)) != kSpi1PinSlot)) {
    return;
  }
  Walk(spi->signals, spi->signal_count);
  for (DWORD n = 0; n < kChipSelectCount; ++n) {
    if ((chip_selects & (DWORD{1} << n)) != 0) RunStep(spi->chip_selects[n]);
  }
}

KESTRA_API void WINAPI sodimm200_i2c2_hdmi(DWORD mode) {
  Walk(kI2c2Pins[mode == 0 ? 0 : 1]);
}

KESTRA_API DWORD WINAPI sodimm200_usbotg(DWORD mode) {
  return RunStep(kUsbOtgPin, WalkContext{0, mode != 0 ? kUsbOtgOn : kUsbOtgOff});
}

// Only port 1 exists; modes 1 and 2 switch it on, 0 off.
KESTRA_API DWORD WINAPI Set_USB(DWORD port, LONG mode) {
  if (port != 1) return 0;
  if (mode < 0 || mode > 2) return 0;
  sodimm200_usbotg(mode != 0 ? 1 : 0);
  return 1;
}

KESTRA_API DWORD WINAPI Set_GSM(DWORD value) {
  return value;
}
KESTRA_ALIAS(GsmIgnition, Set_GSM)
