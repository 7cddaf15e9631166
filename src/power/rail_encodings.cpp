// How the rails' registers carry voltages. The PMIC's bytes, the 'mx6x'
// regulator device's bytes and the on-chip 5-bit target fields each have
// their own base and step; a code is only written when it fits its field.
#include "power/power_rail.h"

namespace kestra {
namespace {

constexpr DWORD kByteCodes = 0xFF;
constexpr DWORD kNarrowCodes = 0x0F;
constexpr DWORD kOnChipCodes = 0x1F;
constexpr DWORD kLdoEnable = 0x10;

// (mV - base) / step when mV is at least the base and the code fits.
bool Code(DWORD millivolts, DWORD base, DWORD step, DWORD largest, DWORD* code) {
  if (millivolts < base) return false;
  const DWORD c = (millivolts - base) / step;
  if (c > largest) return false;
  *code = c;
  return true;
}

}  // namespace

DWORD DecodeVoltage(RailEncoding encoding, DWORD v) {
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
      return (v & kLdoEnable) == 0 ? 0 : ((v & kNarrowCodes) + 16) * 50;
    case RailEncoding::kPmicLdoHigh:
      return (v & kLdoEnable) == 0 ? 0 : ((v & kNarrowCodes) + 18) * 100;
    case RailEncoding::kOnChip:
      return ((v & kOnChipCodes) + 28) * 25;
  }
  return 0;
}

bool EncodeVoltage(RailEncoding encoding, DWORD mv, DWORD* value) {
  DWORD code = 0;
  switch (encoding) {
    case RailEncoding::kConstant:
      return false;
    case RailEncoding::kPmicMain:
      if (!Code(mv, 300, 25, kByteCodes, &code)) return false;
      break;
    case RailEncoding::kRegulator:
      // (mV - 600) / 12.5, truncated.
      if (mv > 0xFFFF || !Code(mv * 2, 1200, 25, kByteCodes, &code)) return false;
      break;
    case RailEncoding::kPmicTwoRange:
      if (mv < 2000) {
        if (!Code(mv, 400, 25, kByteCodes, &code)) return false;
      } else {
        if (!Code(mv, 0, 50, kByteCodes - 48, &code)) return false;
        code += 48;
      }
      break;
    case RailEncoding::kPmicLdoLow:
      if (!Code(mv, 800, 50, kNarrowCodes, &code)) return false;
      code |= kLdoEnable;
      break;
    case RailEncoding::kPmicLdoHigh:
      if (!Code(mv, 1800, 100, kNarrowCodes, &code)) return false;
      code |= kLdoEnable;
      break;
    case RailEncoding::kOnChip:
      if (!Code(mv, 700, 25, kOnChipCodes, &code)) return false;
      break;
  }
  *value = code;
  return true;
}

}  // namespace kestra
