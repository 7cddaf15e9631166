// The DFIO window: addresses of the DFIO address plan translated to physical
// ones and mapped into the caller, and single 16-bit accesses through the
// mapping. Unmapping is the caller's.
#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "platform/registers.h"
#include "ports/ports.h"

namespace kestra {
namespace {

// Each 16 MB block of a window lands at the start of a 32 MB step.
struct DfioWindow {
  DWORD first;
  DWORD last;
  DWORD physical;
};
constexpr DfioWindow kDfioWindows[] = {
    {0x84000000, 0x87FFFFFF, 0x0C000000},
    {0x88000000, 0x8BFFFFFF, 0x08000000},
    {0x8C000000, 0x8DFFFFFF, 0x0E000000},
};
constexpr DWORD kBlockOffsetMask = 0x00FFFFFF;
constexpr DWORD kPhysicalStep = 0x02000000;

DWORD DfioPhysical(DWORD address) {
  for (const DfioWindow& w : kDfioWindows) {
    if (address >= w.first && address <= w.last) {
      const DWORD block = (address - w.first) >> 24;
      return w.physical + block * kPhysicalStep + (address & kBlockOffsetMask);
    }
  }
  return address;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API PVOID WINAPI DFIOMapSpace(DWORD address, DWORD size, DWORD* physical) {
  const DWORD translated = DfioPhysical(address);
  PVOID mapped = OEM_MmMapIoSpace(translated, 0, size, 0);
  if (physical != nullptr) *physical = translated;
  return mapped;
}

// The caller's pointer must lie in a live mapping; a null one (a failed
// DFIOMapSpace passed on) is refused rather than taken as an address.
KESTRA_API void WINAPI DFIOWrite(WORD* word, DWORD, DWORD value) {
  if (word == nullptr) return;
  RegWrite16(word, static_cast<WORD>(value));
}

KESTRA_API LONG WINAPI DFIORead(WORD* word) {
  if (word == nullptr) return 0;
  return static_cast<std::int16_t>(RegRead16(word));
}
