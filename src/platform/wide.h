// Wide-string helpers on the CE 16-bit character type.
#pragma once

#include "platform/ce_types.h"

inline DWORD WideLength(LPCWSTR s) {
  DWORD n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Copies at most capacity characters including the terminator; the result is
// always terminated when capacity is not 0.
inline void WideCopyBounded(WCHAR* dst, LPCWSTR src, DWORD capacity) {
  if (capacity == 0) return;
  DWORD i = 0;
  if (src != nullptr) {
    for (; i + 1 < capacity && src[i] != 0; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
}
