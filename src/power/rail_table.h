// The PMIC-side rails, rails 1 to 11, as the two arrangements of the module
// carry them: the PMIC at 0x10 on every variant but 'mx6x', the regulator
// device at 0x64 with fewer adjustable rails on 'mx6x'.
#pragma once

#include "power/power_rail.h"

namespace kestra::rails {

constexpr RailPlace Pmic(WORD reg, RailEncoding encoding) {
  return {encoding, kPmicDevice, reg, 0, false, 0};
}
constexpr RailPlace Regulator(BYTE reg, BYTE enable_reg) {
  return {RailEncoding::kRegulator, kRegulatorDevice, reg, enable_reg, false, 0};
}
constexpr RailPlace RegulatorReadOnly(BYTE reg) {
  return {RailEncoding::kRegulator, kRegulatorDevice, reg, 0, true, 0};
}
constexpr RailPlace Constant(DWORD millivolts) {
  return {RailEncoding::kConstant, 0, 0, 0, true, millivolts};
}

using E = RailEncoding;

constexpr RailSpec kDeviceRails[11] = {
    {"VDD_Core", kRailMain, 1050, 1400, 25, Pmic(0x20, E::kPmicMain), Regulator(0x36, 0x2C)},
    {"VDD_SOC", kRailMain, 1275, 1400, 25, Pmic(0x2E, E::kPmicMain), RegulatorReadOnly(0x36)},
    {"VDD_HIGH", kRailMain, 2800, 3300, 50, Pmic(0x35, E::kPmicTwoRange), Constant(3300)},
    {"VDD_RAM", kRailMain, 1300, 1575, 25, Pmic(0x3C, E::kPmicTwoRange), Regulator(0x37, 0x2E)},
    {"3V3_AUX (unused)", kRailMain, 400, 3300, 50, Pmic(0x4A, E::kPmicTwoRange), Constant(0)},
    {"VDD_USB", kRailFixed, 5000, 5150, 50, Constant(5000), Constant(5000)},
    {"LDO1 (rgmii)", kRailLinear, 1100, 1550, 50, Pmic(0x6C, E::kPmicLdoLow), Constant(0)},
    {"1V1 (sata,pcie,hdmi)", kRailLinear, 1000, 1300, 50, Pmic(0x6D, E::kPmicLdoLow), Constant(0)},
    {"1V8 (wireless)", kRailLinear, 1800, 2000, 100, Pmic(0x6E, E::kPmicLdoHigh), Constant(0)},
    {"1V8 (wireless)", kRailLinear, 1800, 2000, 100, Pmic(0x6F, E::kPmicLdoHigh), Constant(0)},
    {"3V3 (audio-codec)", kRailLinear, 2800, 3300, 100, Pmic(0x70, E::kPmicLdoHigh), Constant(0)},
};

// The on-chip regulators' fields in the core-regulator register.
constexpr BYTE kArmTargetShift = 0;
constexpr BYTE kPuTargetShift = 9;
constexpr BYTE kSocTargetShift = 18;

}  // namespace kestra::rails
