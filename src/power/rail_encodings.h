// How the rails' registers carry voltages. The PMIC's bytes, the 'mx6x'
// regulator device's bytes and the on-chip 5-bit target fields each have
// their own base and step; a code is only written when it fits its field.
#pragma once

#include "power/power_rail.h"

namespace kestra {
namespace encoding {

inline constexpr DWORD kByteCodes = 0xFF;
inline constexpr DWORD kNarrowCodes = 0x0F;
inline constexpr DWORD kOnChipCodes = 0x1F;
inline constexpr DWORD kLdoEnable = 0x10;

// (mV - base) / step when mV is at least the base and the code fits.
constexpr bool Code(DWORD millivolts, DWORD base, DWORD step, DWORD largest, DWORD* code) {
  if (millivolts < base) return false;
  const DWORD c = (millivolts - base) / step;
  if (c > largest) return false;
  *code = c;
  return true;
}

}  // namespace encoding

// The voltage a register value gives.
constexpr DWORD DecodeVoltage(RailEncoding encoding, DWORD v) {
  switch (encoding) {
    case RailEncoding::kConstant:
      return 0;
    case RailEncoding::kPmicMain:
      return v == 0 ? 0 : (v + 12) * 25;
    case RailEncoding::kRegulator:
      // 600 + 12.5 * v, truncated.
      return v == 0 ? 0 : 600 + v * 25 / 2;
    case RailEncoding::kPmicTwoRange:
      if (v == 0) return 0;
      return v >= 64 ? (v - 48) * 50 : (v + 16) * 25;
    case RailEncoding::kPmicLdoLow:
      return (v & encoding::kLdoEnable) == 0 ? 0 : ((v & encoding::kNarrowCodes) + 16) * 50;
    case RailEncoding::kPmicLdoHigh:
      return (v & encoding::kLdoEnable) == 0 ? 0 : ((v & encoding::kNarrowCodes) + 18) * 100;
    case RailEncoding::kOnChip:
      return ((v & encoding::kOnChipCodes) + 28) * 25;
  }
  return 0;
}

// The register value for a non-zero voltage; false when the voltage has no
// code in the encoding's field.
constexpr bool EncodeVoltage(RailEncoding encoding, DWORD mv, DWORD* value) {
  DWORD code = 0;
  switch (encoding) {
    case RailEncoding::kConstant:
      return false;
    case RailEncoding::kPmicMain:
      if (!encoding::Code(mv, 300, 25, encoding::kByteCodes, &code)) return false;
      break;
    case RailEncoding::kRegulator:
      // (mV - 600) / 12.5, truncated.
      if (mv > 0xFFFF || !encoding::Code(mv * 2, 1200, 25, encoding::kByteCodes, &code))
        return false;
      break;
    case RailEncoding::kPmicTwoRange:
      if (mv < 2000) {
        if (!encoding::Code(mv, 400, 25, encoding::kByteCodes, &code)) return false;
      } else {
        if (!encoding::Code(mv, 0, 50, encoding::kByteCodes - 48, &code)) return false;
        code += 48;
      }
      break;
    case RailEncoding::kPmicLdoLow:
      if (!encoding::Code(mv, 800, 50, encoding::kNarrowCodes, &code)) return false;
      code |= encoding::kLdoEnable;
      break;
    case RailEncoding::kPmicLdoHigh:
      if (!encoding::Code(mv, 1800, 100, encoding::kNarrowCodes, &code)) return false;
      code |= encoding::kLdoEnable;
      break;
    case RailEncoding::kOnChip:
      if (!encoding::Code(mv, 700, 25, encoding::kOnChipCodes, &code)) return false;
      break;
  }
  *value = code;
  return true;
}

}  // namespace kestra
