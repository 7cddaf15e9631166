// Read-modify-write of one field of a clock register. Each change is one
// plain read and one write of the whole register, without a lock: callers
// that share a register with another thread provide the exclusion.
#pragma once

#include "platform/ce_types.h"
#include "platform/registers.h"

namespace kestra {

inline void ReplaceField(volatile DWORD* reg, DWORD mask, DWORD value) {
  RegWrite32(reg, (RegRead32(reg) & ~mask) | (value & mask));
}

inline void SetBits(volatile DWORD* reg, DWORD bits) {
  ReplaceField(reg, bits, bits);
}

inline void ClearBits(volatile DWORD* reg, DWORD bits) {
  ReplaceField(reg, bits, 0);
}

}  // namespace kestra
