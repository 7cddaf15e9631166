// The CPU operating points: the core voltages each band of CPU rate needs,
// by the video processing unit's rate, and the PLL1 rate each band runs on.
#pragma once

#include "platform/ce_types.h"

namespace kestra::opp {

// Rates in Hz, voltages in mV.
constexpr DWORD kOscillator = 24000000;
constexpr DWORD kPll1Low = 792000000;
constexpr DWORD kPll1High = 996000000;
constexpr DWORD kFastVpu = 264000000;  // a VPU above this needs the higher SoC target

// The PMIC rails stay this far above the on-chip targets they feed.
constexpr DWORD kHeadroom = 125;
// Waits for the rails to settle, and for the backlight to go dark.
constexpr DWORD kSettleMs = 25;
constexpr DWORD kBacklightOffMs = 10;
// One change of operating point at a time on the module, whichever process
// or core asks: two interleaved changes would let one raise the clock over
// voltages the other is lowering. The wait is bounded by a few changes'
// worth; a PLL slow to lock makes one last about a second.
constexpr WCHAR kChangeMutexName[] = u"OPERATING_POINT";
constexpr DWORD kChangeWaitMs = 5000;
// Requests up to this are divider counts to the CPU clock node, not rates.
constexpr DWORD kLargestDividerCount = 8;
constexpr DWORD kLargestCpuDivider = 8;

struct Band {
  DWORD highestRate;  // the band holds rates up to and including this
  DWORD armTarget;
  DWORD socTarget;         // VPU at most kFastVpu
  DWORD socTargetFastVpu;  // VPU above kFastVpu
};

constexpr Band kBands[] = {
    {396000000, 1050, 1150, 1225},
    {792000000, 1150, 1150, 1225},
    {0xFFFFFFFF, 1225, 1175, 1225},
};

struct Targets {
  DWORD arm;
  DWORD soc;
};

constexpr Targets TargetsFor(DWORD cpu_rate, DWORD vpu_rate) {
  for (const Band& b : kBands) {
    if (cpu_rate <= b.highestRate) {
      return {b.armTarget, vpu_rate > kFastVpu ? b.socTargetFastVpu : b.socTarget};
    }
  }
  return {0, 0};
}

// The PLL1 rate a requested CPU rate runs from.
constexpr DWORD Pll1For(DWORD cpu_rate) {
  if (cpu_rate == kOscillator) return kOscillator;
  return cpu_rate > kPll1Low ? kPll1High : kPll1Low;
}

}  // namespace kestra::opp
