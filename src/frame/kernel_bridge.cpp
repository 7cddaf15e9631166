#include "frame/kernel_bridge.h"

#include "exports/export.h"
#include "frame/bridge_records.h"
#include "platform/coredll.h"
#include "platform/wide.h"

namespace kestra {
namespace {

// Not opened (0), open, or unavailable (INVALID_HANDLE_VALUE). Written once,
// during the library's load, before any caller can reach another export.
HANDLE g_bridge = nullptr;

bool Unavailable(HANDLE h) {
  return h == INVALID_HANDLE_VALUE;
}

// One request with the record as input and no bytes-returned pointer.
template <class Record>
BOOL Send(HANDLE bridge, DWORD code, Record& record, LPVOID out = nullptr, DWORD out_size = 0) {
  return DeviceIoControl(bridge, code, &record, sizeof record, out, out_size, nullptr, nullptr);
}

}  // namespace

HANDLE KernelBridgeOpen() {
  if (g_bridge == nullptr) {
    g_bridge = CreateFileW(kBridgeDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  }
  return g_bridge;
}

HANDLE KernelBridgeStored() {
  return g_bridge;
}

BOOL KernelBridgeIoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                           LPDWORD returned) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  return DeviceIoControl(bridge, code, in, in_size, out, out_size, returned, nullptr);
}

namespace {

// The single register accesses use the stored handle as it is: they run only
// after the load has opened the bridge.
BOOL RegisterWrite(DWORD physical, DWORD value, DWORD width) {
  BridgeRegisterAccess r;
  ZeroRecord(r);
  r.physical = physical;
  r.value = value;
  r.kind = kAccessWrite | width;
  return Send(g_bridge, IOCTL_BRIDGE_REGISTER_ACCESS, r);
}

template <class Value>
DWORD RegisterRead(DWORD physical, DWORD width) {
  BridgeRegisterAccess r;
  ZeroRecord(r);
  r.physical = physical;
  r.kind = kAccessRead | width;
  Value value = 0;
  if (!Send(g_bridge, IOCTL_BRIDGE_REGISTER_ACCESS, r, &value, sizeof value)) return 0;
  return value;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API BOOL WINAPI OEM_InterruptInitialize(DWORD sysintr, HANDLE event, LPVOID data,
                                               DWORD data_size) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  BridgeInterruptInit r;
  ZeroRecord(r);
  r.sysintr = sysintr;
  r.event = event;
  r.data = data;
  r.data_size = data_size;
  return Send(bridge, IOCTL_BRIDGE_INTERRUPT_INITIALIZE, r);
}

namespace {
void SendInterruptId(DWORD code, DWORD sysintr) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return;
  BridgeInterruptId r;
  ZeroRecord(r);
  r.sysintr = sysintr;
  Send(bridge, code, r);
}
}  // namespace

KESTRA_API void WINAPI OEM_InterruptDone(DWORD sysintr) {
  SendInterruptId(IOCTL_BRIDGE_INTERRUPT_DONE, sysintr);
}

KESTRA_API void WINAPI OEM_InterruptDisable(DWORD sysintr) {
  SendInterruptId(IOCTL_BRIDGE_INTERRUPT_DISABLE, sysintr);
}

KESTRA_API void WINAPI OEM_SetInterruptEvent(DWORD sysintr) {
  SendInterruptId(IOCTL_BRIDGE_SET_INTERRUPT_EVENT, sysintr);
}

KESTRA_API void WINAPI OEM_InterruptMask(DWORD sysintr, BOOL disable) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return;
  BridgeInterruptMask r;
  ZeroRecord(r);
  r.sysintr = sysintr;
  r.disable = static_cast<DWORD>(disable);
  Send(bridge, IOCTL_BRIDGE_INTERRUPT_MASK, r);
}

KESTRA_API HANDLE WINAPI OEM_LoadIntChainHandler(LPCWSTR file_name, LPCWSTR function_name,
                                                 BYTE irq) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return nullptr;
  BridgeChainHandler r;
  ZeroRecord(r);
  WideCopyBounded(r.file_name, file_name, kChainNameChars);
  WideCopyBounded(r.function_name, function_name, kChainNameChars);
  r.irq = irq;
  BridgeHandle out;
  ZeroRecord(out);
  if (!Send(bridge, IOCTL_BRIDGE_LOAD_CHAIN_HANDLER, r, &out, sizeof out)) return nullptr;
  return out.handle;
}

KESTRA_API BOOL WINAPI OEM_FreeIntChainHandler(HANDLE handle) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  BridgeHandle r;
  ZeroRecord(r);
  r.handle = handle;
  return Send(bridge, IOCTL_BRIDGE_FREE_CHAIN_HANDLER, r);
}

KESTRA_API BOOL WINAPI OEM_KernelLibIoControl(HANDLE module, DWORD code, LPVOID input,
                                              DWORD input_size, LPVOID output, DWORD output_size,
                                              LPDWORD returned) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  BridgeKernelLibIoControl r;
  ZeroRecord(r);
  r.module = module;
  r.code = code;
  r.input = input;
  r.input_size = input_size;
  return DeviceIoControl(bridge, IOCTL_BRIDGE_KERNEL_LIB_IOCONTROL, &r, sizeof r, output,
                         output_size, returned, nullptr);
}

KESTRA_API BOOL WINAPI OEM_VirtualCopy(LPVOID destination, LPVOID source, DWORD size,
                                       DWORD protection) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  BridgeVirtualCopy r;
  ZeroRecord(r);
  r.destination = destination;
  r.source = source;
  r.size = size;
  r.protection = protection;
  return Send(bridge, IOCTL_BRIDGE_VIRTUAL_COPY, r);
}

KESTRA_API PVOID WINAPI OEM_MmMapIoSpace(DWORD physical_low, DWORD physical_high, DWORD size,
                                         BYTE cached) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge) || size == 0) return nullptr;
  BridgeMapIoSpace r;
  ZeroRecord(r);
  r.physical_low = physical_low;
  r.physical_high = physical_high;
  r.size = size;
  r.cached = cached;
  PVOID address = nullptr;
  Send(bridge, IOCTL_BRIDGE_MAP_IO_SPACE, r, &address, sizeof address);
  return address;
}

KESTRA_API void WINAPI OEM_MmUnmapIoSpace(PVOID address, DWORD size) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return;
  BridgeUnmapIoSpace r;
  ZeroRecord(r);
  r.address = address;
  r.size = size;
  Send(bridge, IOCTL_BRIDGE_UNMAP_IO_SPACE, r);
}

KESTRA_API LPVOID WINAPI OEM_AllocPhysMem(DWORD size, DWORD protection, DWORD alignment_mask,
                                          DWORD flags, PDWORD physical) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return nullptr;
  BridgeAllocPhys r;
  ZeroRecord(r);
  r.size = size;
  r.protection = protection;
  r.alignment_mask = alignment_mask;
  r.flags = flags;
  DeviceIoControl(bridge, IOCTL_BRIDGE_ALLOC_PHYS, &r, sizeof r, &r, sizeof r, nullptr, nullptr);
  if (physical != nullptr) *physical = r.physical;
  return r.address;
}

KESTRA_API BOOL WINAPI OEM_FreePhysMem(LPVOID address) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  BridgeAddress r;
  ZeroRecord(r);
  r.address = address;
  return Send(bridge, IOCTL_BRIDGE_FREE_PHYS, r);
}

// The file system's power notification goes out even on an unavailable
// bridge: the call's own failure is the result.
KESTRA_API BOOL WINAPI OEM_FileSystemPowerFunction(DWORD flags) {
  HANDLE bridge = KernelBridgeOpen();
  BridgeFlags r;
  ZeroRecord(r);
  r.flags = flags;
  return Send(bridge, IOCTL_BRIDGE_FS_POWER, r);
}

KESTRA_API PVOID WINAPI VirtualAllocCopy(DWORD size, DWORD tag, DWORD physical) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return nullptr;
  const DWORD offset = physical & 0xFFF;
  const DWORD span = offset != 0 ? size + 0x1000 : size;
  if (span < size) return nullptr;  // the page-rounded size would wrap
  BridgeAllocMap r;
  ZeroRecord(r);
  r.size = span;
  r.tag = tag;
  r.physical = physical - offset;
  BYTE* address = nullptr;
  Send(bridge, IOCTL_BRIDGE_ALLOC_MAP, r, &address, sizeof address);
  if (address == nullptr) return nullptr;
  return address + offset;
}

KESTRA_API PVOID WINAPI OEMMapIoSpace(DWORD physical, DWORD size, DWORD caching) {
  return OEM_MmMapIoSpace(physical, 0, size, static_cast<BYTE>(caching & 0xFF));
}

KESTRA_API void WINAPI OEMUnmapIoSpace(PVOID address, DWORD size) {
  OEM_MmUnmapIoSpace(address, size);
}

KESTRA_API BOOL WINAPI IoWriteU8(DWORD physical, BYTE value) {
  return RegisterWrite(physical, value, kAccess8);
}
KESTRA_API BOOL WINAPI IoWriteU16(DWORD physical, WORD value) {
  return RegisterWrite(physical, value, kAccess16);
}
KESTRA_API BOOL WINAPI IoWriteU32(DWORD physical, DWORD value) {
  return RegisterWrite(physical, value, kAccess32);
}
KESTRA_API DWORD WINAPI IoReadU8(DWORD physical) {
  return RegisterRead<BYTE>(physical, kAccess8);
}
KESTRA_API DWORD WINAPI IoReadU16(DWORD physical) {
  return RegisterRead<WORD>(physical, kAccess16);
}
KESTRA_API DWORD WINAPI IoReadU32(DWORD physical) {
  return RegisterRead<DWORD>(physical, kAccess32);
}
