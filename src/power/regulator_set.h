// The process-wide regulator set: the generic rail, the eleven PMIC-side
// rails and the two on-chip core regulators, held as members.
#pragma once

#include "platform/ce_types.h"
#include "power/power_rail.h"

namespace kestra {

// Rail numbers of the set.
enum RailNumber : DWORD {
  kRailPower = 0,
  kRailCore = 1,  // "VDD_Core", feeds the ARM core regulator
  kRailSoc = 2,   // "VDD_SOC", feeds the SoC and PU regulators
  kRailArmCap = 12,
  kRailSocCap = 13,
  kRailCount = 14,
};

class RegulatorSet {
 public:
  // Every rail gets its class, name and number; supplies stay empty.
  RegulatorSet();
  // Every rail reverts to the base class, last rail first.
  ~RegulatorSet();
  RegulatorSet(const RegulatorSet&) = delete;
  RegulatorSet& operator=(const RegulatorSet&) = delete;

  // Records the analog block's mapped base, reads the processor variant
  // into each of rails 1 to 13 and links each rail to its supply. With a
  // null base (the block is not mapped) the on-chip rails read 0 and change
  // nothing.
  void Initialise(void* analog_base);
  // The base Initialise recorded.
  void* Base() const { return analogBase_; }

  // The rail with that number, or null above the last one.
  PowerRail* RailAt(DWORD number);
  DeviceRail& Core() { return device_[kRailCore - 1]; }
  DeviceRail& Soc() { return device_[kRailSoc - 1]; }
  OnChipRail& ArmCap() { return onChip_[0]; }
  OnChipRail& SocCap() { return onChip_[1]; }

 private:
  void* analogBase_ = nullptr;
  PowerRail power_;
  DeviceRail device_[11];
  OnChipRail onChip_[2];
};

// The process's set: created and initialised at attach, destroyed at detach.
extern RegulatorSet* TheRegulatorSet;

// Allocates and constructs a set; null when there is no memory for it.
RegulatorSet* CreateRegulatorSet();
// Destroys and frees a set made by CreateRegulatorSet (null is allowed).
void DestroyRegulatorSet(RegulatorSet* set);

}  // namespace kestra
