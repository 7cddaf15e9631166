// Rails of the PMIC and of the 'mx6x' regulator device, reached with the
// byte-register I2C calls on the current bus. The rail does not select the
// bus or take the I2C lock: its caller provides what exclusion it needs.
#include "frame/hardware.h"
#include "i2c/i2c.h"
#include "power/power_rail.h"
#include "power/rail_encodings.h"

namespace kestra {
namespace {

constexpr DWORD kRegulatorEnable = 0x01;

}  // namespace

void PmicWrite(WORD reg, BYTE value) {
  const BYTE page = static_cast<BYTE>(reg >> 8);
  if (page != 0) I2C_WriteRamdon(kPmicDevice, kPmicPageSelect, page);
  I2C_WriteRamdon(kPmicDevice, reg & 0xFF, value);
}

const RailPlace& DeviceRail::Place() const {
  return variant == kVariantMx6x ? row->mx6x : row->usual;
}

bool DeviceRail::Adjustable() const {
  const RailPlace& p = Place();
  return p.encoding != RailEncoding::kConstant && !p.readOnly;
}

DWORD DeviceRail::GetRailKind() {
  return row->kind;
}
DWORD DeviceRail::GetMinVoltage() {
  return row->minimum;
}
DWORD DeviceRail::GetMaxVoltage() {
  return row->maximum;
}
DWORD DeviceRail::GetVoltageStep() {
  return row->step;
}

DWORD DeviceRail::GetVoltage() {
  const RailPlace& p = Place();
  if (p.encoding == RailEncoding::kConstant) return p.constant;
  return DecodeVoltage(p.encoding, I2C_ReadRandom(p.device, p.reg));
}

void DeviceRail::SetVoltage(DWORD millivolts) {
  const RailPlace& p = Place();
  if (!Adjustable()) return;
  if (millivolts == 0 && p.encoding == RailEncoding::kRegulator) {
    // The regulator device switches a rail off by its enable bit, leaving
    // the voltage register and the enable register's other bits alone.
    const DWORD enable = I2C_ReadRandom(p.device, p.enableReg);
    I2C_WriteRamdon(p.device, p.enableReg, enable & ~kRegulatorEnable);
    return;
  }
  DWORD value = 0;
  if (millivolts != 0 && !EncodeVoltage(p.encoding, millivolts, &value)) return;
  if (p.device == kPmicDevice) {
    PmicWrite(p.reg, static_cast<BYTE>(value));
  } else {
    I2C_WriteRamdon(p.device, p.reg, value);
  }
}

}  // namespace kestra
