// Checks of the rail encodings against the values the hardware documents,
// made when the library is compiled.
#include "power/rail_encodings.h"

namespace kestra {
namespace {

using E = RailEncoding;

constexpr DWORD Encoded(E e, DWORD mv) {
  DWORD v = 0xDEAD;
  return EncodeVoltage(e, mv, &v) ? v : 0xDEAD;
}
constexpr DWORD kNoCode = 0xDEAD;

// "VDD_Core" 1225 mV is code 37 on the PMIC and 50 on the regulator device.
static_assert(Encoded(E::kPmicMain, 1225) == 37 && DecodeVoltage(E::kPmicMain, 37) == 1225);
static_assert(Encoded(E::kRegulator, 1225) == 50 && DecodeVoltage(E::kRegulator, 50) == 1225);
static_assert(DecodeVoltage(E::kRegulator, 1) == 612);
// The two ranges of "VDD_HIGH": 3300 mV high, 1975 mV low.
static_assert(Encoded(E::kPmicTwoRange, 3300) == 114 &&
              DecodeVoltage(E::kPmicTwoRange, 114) == 3300);
static_assert(Encoded(E::kPmicTwoRange, 1975) == 63 && DecodeVoltage(E::kPmicTwoRange, 63) == 1975);
// The LDOs' enable bit.
static_assert(Encoded(E::kPmicLdoLow, 1500) == 0x1E);
static_assert(DecodeVoltage(E::kPmicLdoLow, 0x0F) == 0);
static_assert(Encoded(E::kPmicLdoHigh, 1800) == 0x10);
// On-chip targets: 1150 mV is field 18, field 31 reads as bypass.
static_assert(Encoded(E::kOnChip, 1150) == 18 && DecodeVoltage(E::kOnChip, 18) == 1150);
static_assert(DecodeVoltage(E::kOnChip, 31) == 1475 && DecodeVoltage(E::kOnChip, 0) == 700);
// Limits are reported, not enforced: 1600 mV on "VDD_SOC" is code 52.
static_assert(Encoded(E::kPmicMain, 1600) == 52);
// Voltages without a code in their field write nothing.
static_assert(Encoded(E::kPmicMain, 299) == kNoCode);
static_assert(Encoded(E::kPmicMain, 300 + 25 * 256) == kNoCode);
static_assert(Encoded(E::kRegulator, 599) == kNoCode);
static_assert(Encoded(E::kRegulator, 0x80000300) == kNoCode);
static_assert(Encoded(E::kPmicTwoRange, 399) == kNoCode);
static_assert(Encoded(E::kPmicTwoRange, 50 * 208) == kNoCode);
static_assert(Encoded(E::kPmicLdoLow, 1600) == kNoCode);  // code 16: four bits
static_assert(Encoded(E::kPmicLdoHigh, 1799) == kNoCode);
static_assert(Encoded(E::kOnChip, 699) == kNoCode);
static_assert(Encoded(E::kOnChip, 1500) == kNoCode);  // code 32 would reach the PU field

}  // namespace
}  // namespace kestra
