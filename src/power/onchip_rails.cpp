// The processor's on-chip core regulators: 5-bit target fields of the
// core-regulator register, changed by plain read-modify-write.
#include "platform/registers.h"
#include "power/power_rail.h"
#include "power/rail_encodings.h"

namespace kestra {
namespace {

constexpr DWORD kCoreRegulator = 0x30;  // from the analog block's mapped base
constexpr DWORD kFieldMask = 0x1F;

volatile DWORD* CoreRegulator(void* analog_base) {
  return reinterpret_cast<volatile DWORD*>(static_cast<BYTE*>(analog_base) + kCoreRegulator);
}

}  // namespace

DWORD OnChipRail::GetRailKind() {
  return kRailLinear;
}
DWORD OnChipRail::GetMinVoltage() {
  return 800;
}
DWORD OnChipRail::GetMaxVoltage() {
  return 1300;
}
DWORD OnChipRail::GetVoltageStep() {
  return 25;
}

// An unmapped analog block reads as a rail that is off.
DWORD OnChipRail::GetVoltage() {
  if (analogBase == nullptr) return 0;
  return DecodeVoltage(RailEncoding::kOnChip, RegRead32(CoreRegulator(analogBase)) >> readShift);
}

void OnChipRail::SetVoltage(DWORD millivolts) {
  if (analogBase == nullptr) return;
  DWORD code = kOnChipBypassRequest;
  if (millivolts != kOnChipBypassRequest &&
      !EncodeVoltage(RailEncoding::kOnChip, millivolts, &code)) {
    return;
  }
  volatile DWORD* reg = CoreRegulator(analogBase);
  const DWORD value = RegRead32(reg);
  RegWrite32(reg, (value & ~(kFieldMask * writeUnits)) | code * writeUnits);
}

}  // namespace kestra
