// Contrast calls kept for callers written for an earlier module generation,
// whose display had an adjustable contrast; this module's has none.
#include "exports/export.h"

KESTRA_API DWORD WINAPI SetContrastIntensity(DWORD) {
  return 0;
}

KESTRA_API DWORD WINAPI GetContrastIntensity() {
  return 0xFFFFFFFF;
}

KESTRA_API DWORD WINAPI SetContrast(DWORD) {
  return 0;
}
