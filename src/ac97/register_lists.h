// Lists of the codec's registers, as data the library and its tools share:
// the registers a dump reads, and those a verified write does not read back.
#pragma once

#include "platform/ce_types.h"

namespace kestra::ac97 {

// The registers DumpAC97Regs reads, in its order.
inline constexpr DWORD kDumpRegisters[] = {
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C,
    0x20, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2C, 0x2E, 0x32, 0x3A, 0x4C, 0x4E, 0x50, 0x52, 0x54,
    0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x76, 0x78, 0x7A, 0x7C, 0x7E};
static_assert(sizeof kDumpRegisters / sizeof kDumpRegisters[0] == 43);

// Registers whose read-back differs from what was written by nature (reset,
// status and read-only registers): a write to them is not verified.
inline constexpr DWORD kUnverifiedRegisters[] = {0x00, 0x26, 0x28, 0x2A, 0x54, 0x58, 0x5A,
                                                 0x5C, 0x62, 0x6A, 0x6C, 0x7A, 0x7C, 0x7E};

// Whether a write to reg is checked by reading it back.
constexpr bool ReadsBackWrites(DWORD reg) {
  for (DWORD r : kUnverifiedRegisters) {
    if (r == reg) return false;
  }
  return true;
}

}  // namespace kestra::ac97
