/*
 * Turns each exported kernel call into a DeviceIoControl request on one device handle, opened on
 * first use and shared by the whole process. Most exports hand Request a lambda that fills a
 * zeroed record, and Request opens the bridge and sends the record. Calls that need a
 * bytes-returned pointer or a reply in the same buffer build their record themselves. The register
 * reads and writes use the stored handle without opening it, so an opening call has to come first;
 * the library's attach makes one when it maps its blocks.
 */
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

// Tests only for the failure value of CreateFileW. A null handle, meaning not opened yet, does not
// count as unavailable, so the argument should come from KernelBridgeOpen.
bool Unavailable(HANDLE h) {
  return h == INVALID_HANDLE_VALUE;
}

// One request with the record as input and no bytes-returned pointer.
template <class Record>
BOOL Send(HANDLE bridge, DWORD code, Record& record, LPVOID out = nullptr, DWORD out_size = 0) {
  // The input size follows from the deduced record type, so the record must be passed itself; a
  // pointer to it would send only the pointer's bytes.
  return DeviceIoControl(bridge, code, &record, sizeof record, out, out_size, nullptr, nullptr);
}

// Builds the record on the stack with every byte defined, lets fill set its
// fields and sends it. 0 when the bridge is unavailable.
template <class Record, class Fill>
BOOL Request(DWORD code, Fill fill, LPVOID out = nullptr, DWORD out_size = 0) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return 0;
  Record r;
  // Zeroing comes before fill, so whatever fill leaves alone goes out as 0, such as the three
  // padding bytes of BridgeMapIoSpace.
  ZeroRecord(r);
  fill(r);
  return Send(bridge, code, r, out, out_size);
}

}  // namespace

HANDLE KernelBridgeOpen() {
  // A failed open stores INVALID_HANDLE_VALUE, which is not null, so this one test also keeps
  // later calls from trying again.
  if (g_bridge == nullptr) {
    g_bridge = CreateFileW(kBridgeDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  }
  return g_bridge;
}

HANDLE KernelBridgeStored() {
  return g_bridge;
}

// A result of 0 can mean an unavailable bridge or a failed request; the result alone does not tell
// them apart.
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
  // One direction bit joined with one width bit: a 16-bit write is 0x02 | 0x10 = 0x12.
  r.kind = kAccessWrite | width;
  return Send(g_bridge, IOCTL_BRIDGE_REGISTER_ACCESS, r);
}

// Value sets the size of the reply buffer and must match the width bit, BYTE with kAccess8 for
// instance. The unsigned types widen without sign extension. A failed read returns 0, the same as
// a register that holds 0.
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

// The record carries the data pointer and its size, not the bytes it points to.
KESTRA_API BOOL WINAPI OEM_InterruptInitialize(DWORD sysintr, HANDLE event, LPVOID data,
                                               DWORD data_size) {
  return Request<BridgeInterruptInit>(IOCTL_BRIDGE_INTERRUPT_INITIALIZE, [&](auto& r) {
    r.sysintr = sysintr;
    r.event = event;
    r.data = data;
    r.data_size = data_size;
  });
}

// Nothing is returned, so a caller does not learn that the request failed or was never sent.
KESTRA_API void WINAPI OEM_InterruptDone(DWORD sysintr) {
  Request<BridgeInterruptId>(IOCTL_BRIDGE_INTERRUPT_DONE, [&](auto& r) { r.sysintr = sysintr; });
}

KESTRA_API void WINAPI OEM_InterruptDisable(DWORD sysintr) {
  Request<BridgeInterruptId>(IOCTL_BRIDGE_INTERRUPT_DISABLE, [&](auto& r) { r.sysintr = sysintr; });
}

KESTRA_API void WINAPI OEM_SetInterruptEvent(DWORD sysintr) {
  Request<BridgeInterruptId>(IOCTL_BRIDGE_SET_INTERRUPT_EVENT,
                             [&](auto& r) { r.sysintr = sysintr; });
}

// The disable value goes into the record as given, without being reduced to 0 or 1.
KESTRA_API void WINAPI OEM_InterruptMask(DWORD sysintr, BOOL disable) {
  Request<BridgeInterruptMask>(IOCTL_BRIDGE_INTERRUPT_MASK, [&](auto& r) {
    r.sysintr = sysintr;
    r.disable = static_cast<DWORD>(disable);
  });
}

KESTRA_API HANDLE WINAPI OEM_LoadIntChainHandler(LPCWSTR file_name, LPCWSTR function_name,
                                                 BYTE irq) {
  BridgeHandle out;
  ZeroRecord(out);
  const BOOL ok = Request<BridgeChainHandler>(
      IOCTL_BRIDGE_LOAD_CHAIN_HANDLER,
      [&](auto& r) {
        // The bound counts characters, not bytes: 64 characters of 2 bytes fill the 128 bytes of
        // each name field.
        WideCopyBounded(r.file_name, file_name, kChainNameChars);
        WideCopyBounded(r.function_name, function_name, kChainNameChars);
        r.irq = irq;
      },
      &out, sizeof out);
  // The reply is used only when the request succeeded; null also stands for an unavailable bridge.
  return ok ? out.handle : nullptr;
}

KESTRA_API BOOL WINAPI OEM_FreeIntChainHandler(HANDLE handle) {
  return Request<BridgeHandle>(IOCTL_BRIDGE_FREE_CHAIN_HANDLER,
                               [&](auto& r) { r.handle = handle; });
}

// Request is not used here because it sends no bytes-returned pointer, and the caller's must reach
// the device call. The caller's code and input travel inside the record, while the output buffer
// is passed beside it.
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
  return Request<BridgeVirtualCopy>(IOCTL_BRIDGE_VIRTUAL_COPY, [&](auto& r) {
    r.destination = destination;
    r.source = source;
    r.size = size;
    r.protection = protection;
  });
}

KESTRA_API PVOID WINAPI OEM_MmMapIoSpace(DWORD physical_low, DWORD physical_high, DWORD size,
                                         BYTE cached) {
  // The bridge is opened even for a request that is not sent.
  if (Unavailable(KernelBridgeOpen()) || size == 0) return nullptr;
  // The result of Request is not examined, so this null is what the caller gets when the request
  // fails without writing a reply.
  PVOID address = nullptr;
  Request<BridgeMapIoSpace>(
      IOCTL_BRIDGE_MAP_IO_SPACE,
      [&](auto& r) {
        r.physical_low = physical_low;
        r.physical_high = physical_high;
        r.size = size;
        r.cached = cached;
      },
      &address, sizeof address);
  return address;
}

KESTRA_API void WINAPI OEM_MmUnmapIoSpace(PVOID address, DWORD size) {
  Request<BridgeUnmapIoSpace>(IOCTL_BRIDGE_UNMAP_IO_SPACE, [&](auto& r) {
    r.address = address;
    r.size = size;
  });
}

KESTRA_API LPVOID WINAPI OEM_AllocPhysMem(DWORD size, DWORD protection, DWORD alignment_mask,
                                          DWORD flags, PDWORD physical) {
  HANDLE bridge = KernelBridgeOpen();
  if (Unavailable(bridge)) return nullptr;
  // One buffer is both the request and the reply; the reply's result is not
  // examined: the record says what the device filled in.
  BridgeAllocPhys r;
  // With the record zeroed, a call that fills in nothing yields a null address and a physical
  // address of 0.
  ZeroRecord(r);
  r.size = size;
  r.protection = protection;
  r.alignment_mask = alignment_mask;
  r.flags = flags;
  DeviceIoControl(bridge, IOCTL_BRIDGE_ALLOC_PHYS, &r, sizeof r, &r, sizeof r, nullptr, nullptr);
  // The physical address is optional. It is stored even if the request failed, but an unavailable
  // bridge returns earlier and leaves the caller's variable untouched.
  if (physical != nullptr) *physical = r.physical;
  return r.address;
}

KESTRA_API BOOL WINAPI OEM_FreePhysMem(LPVOID address) {
  return Request<BridgeAddress>(IOCTL_BRIDGE_FREE_PHYS, [&](auto& r) { r.address = address; });
}

// The file system's power notification goes out even on an unavailable
// bridge: the call's own failure is the result.
KESTRA_API BOOL WINAPI OEM_FileSystemPowerFunction(DWORD flags) {
  BridgeFlags r;
  ZeroRecord(r);
  r.flags = flags;
  return Send(KernelBridgeOpen(), IOCTL_BRIDGE_FS_POWER, r);
}

// Maps whole pages around a physical address that need not be page-aligned, and returns the
// address of the requested byte. For physical 0x020C8110 and size 0x10000 the offset is 0x110, the
// request covers 0x11000 bytes from 0x020C8000, and the result lies 0x110 past the mapping's
// start.
KESTRA_API PVOID WINAPI VirtualAllocCopy(DWORD size, DWORD tag, DWORD physical) {
  if (Unavailable(KernelBridgeOpen())) return nullptr;
  const DWORD offset = physical & 0xFFF;
  // The offset is at most 0xFFF, so one extra page always covers the tail that the shift pushes
  // past the end.
  const DWORD span = offset != 0 ? size + 0x1000 : size;
  if (span < size) return nullptr;  // the page-rounded size would wrap
  BYTE* address = nullptr;
  Request<BridgeAllocMap>(
      IOCTL_BRIDGE_ALLOC_MAP,
      [&](auto& r) {
        r.size = span;
        r.tag = tag;
        r.physical = physical - offset;
      },
      &address, sizeof address);
  // The offset is added only to a real mapping; otherwise a failure would come back as a small
  // non-null pointer.
  return address == nullptr ? nullptr : address + offset;
}

// Only the low byte of caching reaches the record, so 0x100 arrives as 0.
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
// In these three reads the template type and the width bit change together.
KESTRA_API DWORD WINAPI IoReadU8(DWORD physical) {
  return RegisterRead<BYTE>(physical, kAccess8);
}
KESTRA_API DWORD WINAPI IoReadU16(DWORD physical) {
  return RegisterRead<WORD>(physical, kAccess16);
}
KESTRA_API DWORD WINAPI IoReadU32(DWORD physical) {
  return RegisterRead<DWORD>(physical, kAccess32);
}
