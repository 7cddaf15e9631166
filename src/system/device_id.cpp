// The platform's device identifier and a storage device's extended CSD, both
// fetched from the kernel.
#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"
#include "platform/wide.h"
#include "system/system.h"

namespace kestra {
namespace {

// The platform's DEVICE_ID record as the library asks for it: the header
// and sixteen identifier bytes.
struct DeviceIdRecord {
  DWORD size;
  DWORD preset_offset;
  DWORD preset_bytes;
  DWORD platform_offset;
  DWORD platform_bytes;
  BYTE identifier[16];
};
static_assert(sizeof(DeviceIdRecord) == kDeviceIdBytes);
static_assert(offsetof(DeviceIdRecord, identifier) == 20);

void ZeroBytes(BYTE* p, DWORD n) {
  for (DWORD i = 0; i < n; ++i) p[i] = 0;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API LONG WINAPI GetDeviceID(LONG mode, BYTE* buffer) {
  DWORD returned = 0;
  if (mode == 1) {
    if (buffer == nullptr) return kDeviceIdFailed;
    // The size word tells the kernel how much room there is; the identifier
    // bytes start out clear.
    const DWORD size = kDeviceIdBytes;
    __builtin_memcpy(buffer, &size, sizeof size);
    ZeroBytes(buffer + offsetof(DeviceIdRecord, identifier), sizeof(DeviceIdRecord::identifier));
    if (!KernelBridgeIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buffer, kDeviceIdBytes,
                               &returned)) {
      return kDeviceIdFailed;
    }
    return static_cast<LONG>(returned);
  }
  // The short form asks with too little room: the kernel refuses it and
  // reports how many bytes the whole record takes.
  if (buffer == nullptr) return 0;
  ZeroBytes(buffer, kDeviceIdProbeBytes);
  if (KernelBridgeIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buffer, kDeviceIdProbeBytes,
                            &returned)) {
    return kDeviceIdFailed;
  }
  return static_cast<LONG>(returned);
}
KESTRA_ALIAS(Get_DeviceID, GetDeviceID)

KESTRA_API BOOL WINAPI Get_ExtendedCSD(LPCWSTR device, BYTE* block) {
  if (device == nullptr || block == nullptr) return 0;
  const DWORD name_bytes = (WideLength(device) + 1) * sizeof(WCHAR);
  return KernelBridgeIoControl(IOCTL_BRIDGE_GET_EXTENDED_CSD, const_cast<WCHAR*>(device),
                               name_bytes, block, kExtendedCsdBytes, nullptr);
}
