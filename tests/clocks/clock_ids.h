// What the clock tests share: the exports, ClockIds and the registers.
#pragma once

#include <cstdint>

#include "board/ccm_model.h"
#include "platform/ce_types.h"

extern "C" {
LONG WINAPI Get_Frequency(DWORD id);
LONG WINAPI Set_Frequency(DWORD id, DWORD value);
}

namespace clocks_test {

constexpr DWORD kCpu = 0;
constexpr DWORD Id(DWORD index) {
  return 0x80010000u + index;
}

// Physical address of a register at an offset from the clock controller
// (offsets from 0x4000 up reach the analog block).
constexpr std::uint32_t Ccm(std::uint32_t offset) {
  return sim::board::kCcmPhysical + offset;
}

// A few nodes by index.
enum : DWORD {
  kOsc = 0,
  kPll1 = 1,
  kPll2 = 2,
  kPll2Pfd0 = 3,
  kPll2Pfd2 = 5,
  kPll3 = 6,
  kPll3Pfd1 = 8,
  kPll4 = 11,
  kPll5 = 12,
  kPll7 = 13,
  kPll8 = 14,
  k100M = 19,
  kArm = 24,
  kIpg = 29,
  kAhb = 30,
  kAxi = 31,
  kPeriphClk2Sel = 42,
  kPrePeriphClkSel = 45,
  kPerclk = 52,
  kLdbDi0Ipu = 66,
  kUartClkPodf = 69,
  kLdbDi0ClkSel = 83,
  kVpuAxiPodf = 74,
  kHdmiTxIsfrClk = 142,
  kVpuClk = 199,
};

}  // namespace clocks_test
