// The kernel bridge "OEM1:": its control codes and the records sent with
// them. The device reads these bytes exactly as laid out here; on the 32-bit
// module every field is 4 bytes unless stated, and on a 64-bit host only the
// fields that carry a pointer or a handle grow to pointer size.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

constexpr WCHAR kBridgeDeviceName[] = u"OEM1:";

// Device type 0x010A: the kernel calls.
constexpr DWORD IOCTL_BRIDGE_INTERRUPT_INITIALIZE = CtlCode(0x010A, 0x01);
constexpr DWORD IOCTL_BRIDGE_INTERRUPT_DONE = CtlCode(0x010A, 0x02);
constexpr DWORD IOCTL_BRIDGE_INTERRUPT_DISABLE = CtlCode(0x010A, 0x03);
constexpr DWORD IOCTL_BRIDGE_INTERRUPT_MASK = CtlCode(0x010A, 0x04);
constexpr DWORD IOCTL_BRIDGE_VIRTUAL_COPY = CtlCode(0x010A, 0x05);
constexpr DWORD IOCTL_BRIDGE_LOAD_CHAIN_HANDLER = CtlCode(0x010A, 0x06);
constexpr DWORD IOCTL_BRIDGE_FREE_CHAIN_HANDLER = CtlCode(0x010A, 0x07);
constexpr DWORD IOCTL_BRIDGE_KERNEL_LIB_IOCONTROL = CtlCode(0x010A, 0x09);
constexpr DWORD IOCTL_BRIDGE_MAP_IO_SPACE = CtlCode(0x010A, 0x10);
constexpr DWORD IOCTL_BRIDGE_UNMAP_IO_SPACE = CtlCode(0x010A, 0x11);

// Device type 0xB004: the platform's own services.
constexpr DWORD IOCTL_BRIDGE_REGISTER_ACCESS = CtlCode(0xB004, 0x06);
constexpr DWORD IOCTL_BRIDGE_ALLOC_MAP = CtlCode(0xB004, 0x07);
constexpr DWORD IOCTL_BRIDGE_ALLOC_PHYS = CtlCode(0xB004, 0x08);
constexpr DWORD IOCTL_BRIDGE_FREE_PHYS = CtlCode(0xB004, 0x09);
constexpr DWORD IOCTL_BRIDGE_SET_INTERRUPT_EVENT = CtlCode(0xB004, 0x0A);
constexpr DWORD IOCTL_BRIDGE_FS_POWER = CtlCode(0xB004, 0x60);

static_assert(IOCTL_BRIDGE_INTERRUPT_INITIALIZE == 0x010A0004);
static_assert(IOCTL_BRIDGE_KERNEL_LIB_IOCONTROL == 0x010A0024);
static_assert(IOCTL_BRIDGE_MAP_IO_SPACE == 0x010A0040);
static_assert(IOCTL_BRIDGE_UNMAP_IO_SPACE == 0x010A0044);
static_assert(IOCTL_BRIDGE_REGISTER_ACCESS == 0xB0040018);
static_assert(IOCTL_BRIDGE_SET_INTERRUPT_EVENT == 0xB0040028);
static_assert(IOCTL_BRIDGE_FS_POWER == 0xB0040180);

// Access kinds of the single register access: direction bit and width bit.
constexpr DWORD kAccessRead = 0x01;
constexpr DWORD kAccessWrite = 0x02;
constexpr DWORD kAccess8 = 0x08;
constexpr DWORD kAccess16 = 0x10;
constexpr DWORD kAccess32 = 0x20;

struct BridgeInterruptInit {
  DWORD sysintr;
  HANDLE event;
  LPVOID data;
  DWORD data_size;
};

struct BridgeInterruptId {
  DWORD sysintr;
};

struct BridgeInterruptMask {
  DWORD sysintr;
  DWORD disable;
};

struct BridgeVirtualCopy {
  LPVOID destination;
  LPVOID source;
  DWORD size;
  DWORD protection;
};

constexpr DWORD kChainNameChars = 64;
struct BridgeChainHandler {
  WCHAR file_name[kChainNameChars];
  WCHAR function_name[kChainNameChars];
  BYTE irq;
  BYTE padding;
};

struct BridgeHandle {
  HANDLE handle;
};

struct BridgeAddress {
  PVOID address;
};

struct BridgeKernelLibIoControl {
  HANDLE module;
  DWORD code;
  LPVOID input;
  DWORD input_size;
};

struct BridgeMapIoSpace {
  DWORD physical_low;
  DWORD physical_high;
  DWORD size;
  BYTE cached;
  BYTE padding[3];
};

struct BridgeUnmapIoSpace {
  PVOID address;
  DWORD size;
};

struct BridgeRegisterAccess {
  DWORD physical;
  DWORD value;
  DWORD kind;
};

struct BridgeAllocMap {
  DWORD size;
  DWORD tag;
  DWORD physical;
};

struct BridgeAllocPhys {
  DWORD size;
  DWORD protection;
  DWORD alignment_mask;
  DWORD flags;
  DWORD physical;
  LPVOID address;
};

struct BridgeFlags {
  DWORD flags;
};

// Layouts every build keeps.
static_assert(sizeof(BridgeChainHandler) == 258);
static_assert(offsetof(BridgeChainHandler, function_name) == 128);
static_assert(offsetof(BridgeChainHandler, irq) == 256);
static_assert(sizeof(BridgeMapIoSpace) == 16 && offsetof(BridgeMapIoSpace, cached) == 12);
static_assert(sizeof(BridgeRegisterAccess) == 12 && offsetof(BridgeRegisterAccess, kind) == 8);
static_assert(sizeof(BridgeAllocMap) == 12);
static_assert(sizeof(BridgeInterruptMask) == 8);

// Layouts of the 32-bit module, where pointers and handles are 4 bytes.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BridgeInterruptInit) == 16 && offsetof(BridgeInterruptInit, data_size) == 12);
static_assert(sizeof(BridgeVirtualCopy) == 16 && offsetof(BridgeVirtualCopy, protection) == 12);
static_assert(sizeof(BridgeKernelLibIoControl) == 16);
static_assert(offsetof(BridgeKernelLibIoControl, input_size) == 12);
static_assert(sizeof(BridgeUnmapIoSpace) == 8);
static_assert(sizeof(BridgeAllocPhys) == 24 && offsetof(BridgeAllocPhys, address) == 20);
#endif

// Records go to the device with every byte defined, padding included.
template <class Record>
inline void ZeroRecord(Record& r) {
  __builtin_memset(static_cast<void*>(&r), 0, sizeof r);
}

}  // namespace kestra
