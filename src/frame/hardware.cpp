#include "frame/hardware.h"

#include "exports/export.h"
#include "platform/coredll.h"
#include "platform/registers.h"

namespace kestra {

void* IomuxcBase = nullptr;
void* GpioBase = nullptr;
void* CcmBase = nullptr;
void* AnalogBase = nullptr;
void* OcotpBase = nullptr;

DWORD ReadProcessorVariant() {
  DWORD variant = kVariantMx6u;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, 0, &key) != ERROR_SUCCESS) {
    return variant;
  }
  // The value's type is not examined; a failed query leaves the default.
  DWORD value = variant;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, u"ProcessorSkew", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                       &size) == ERROR_SUCCESS) {
    variant = value;
  }
  RegCloseKey(key);
  return variant;
}

DWORD ReadModuleVersion() {
  // Without the fuse block the revision cannot be read; the middle revision
  // is what a module without the fuse programmed reports.
  if (OcotpBase == nullptr) return kModuleVersion2;
  switch (RegRead32(RegAt(OcotpBase, kOcotpRevisionFuse)) & 0xFF) {
    case 1:
      return kModuleVersion1;
    case 3:
      return kModuleVersion3;
    default:
      return kModuleVersion2;
  }
}

}  // namespace kestra

KESTRA_API DWORD WINAPI GetProcessorSkew() {
  return kestra::ReadProcessorVariant();
}

KESTRA_API DWORD WINAPI GetModuleVersion() {
  return kestra::ReadModuleVersion();
}
