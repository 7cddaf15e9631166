// Building the regulator set at attach and taking it down at detach.
#include "power/regulator_set.h"

#include <new>

#include "frame/hardware.h"
#include "platform/coredll.h"
#include "power/rail_table.h"

namespace kestra {

RegulatorSet* TheRegulatorSet = nullptr;

RegulatorSet::RegulatorSet() {
  for (DWORD i = 0; i < 11; ++i) {
    device_[i].row = &rails::kDeviceRails[i];
    device_[i].name = rails::kDeviceRails[i].name;
    device_[i].railNumber = i + 1;
  }
  onChip_[0].name = "VDD_ARM_CAP";
  onChip_[0].railNumber = kRailArmCap;
  onChip_[0].readShift = rails::kArmTargetShift;
  onChip_[0].writeUnits = 1u << rails::kArmTargetShift;
  onChip_[1].name = "VDD_SOC_CAP";
  onChip_[1].railNumber = kRailSocCap;
  onChip_[1].readShift = rails::kSocTargetShift;
  onChip_[1].writeUnits = 1u << rails::kPuTargetShift | 1u << rails::kSocTargetShift;
}

// Members go last first: the on-chip rails, then the device rails from rail
// 11 down, then rail 0.
RegulatorSet::~RegulatorSet() = default;

void RegulatorSet::Initialise(void* analog_base) {
  analogBase_ = analog_base;
  // Every rail records the same registry value; one read serves them all.
  const DWORD variant = ReadProcessorVariant();
  for (DWORD i = 0; i < 11; ++i) {
    device_[i].variant = variant;
    device_[i].supply = &power_;
  }
  for (OnChipRail& rail : onChip_) {
    rail.variant = variant;
    rail.analogBase = analog_base;
  }
  ArmCap().supply = &Core();
  SocCap().supply = &Soc();
}

PowerRail* RegulatorSet::RailAt(DWORD number) {
  if (number == kRailPower) return &power_;
  if (number <= 11) return &device_[number - 1];
  if (number < kRailCount) return &onChip_[number - kRailArmCap];
  return nullptr;
}

RegulatorSet* CreateRegulatorSet() {
  void* memory = LocalAlloc(LMEM_FIXED, sizeof(RegulatorSet));
  if (memory == nullptr) return nullptr;
  return ::new (memory) RegulatorSet();
}

void DestroyRegulatorSet(RegulatorSet* set) {
  if (set == nullptr) return;
  set->~RegulatorSet();
  LocalFree(set);
}

}  // namespace kestra
