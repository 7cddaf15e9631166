// The process-wide handle on the kernel bridge and the one call through
// which every other part of the library reaches it.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// Opens "OEM1:" on first use; the result, valid or not, is kept for the life
// of the process and never retried. Returns INVALID_HANDLE_VALUE when the
// bridge is unavailable.
HANDLE KernelBridgeOpen();

// The stored handle as it is now (0 before the first opening call).
HANDLE KernelBridgeStored();

// Passes the request to the bridge unchanged. 0 when the bridge is unavailable.
BOOL KernelBridgeIoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                           LPDWORD returned);

}  // namespace kestra

// The kernel calls the library itself makes through its own exports.
extern "C" {
PVOID WINAPI OEM_MmMapIoSpace(DWORD physical_low, DWORD physical_high, DWORD size, BYTE cached);
void WINAPI OEM_MmUnmapIoSpace(PVOID address, DWORD size);
BOOL WINAPI OEM_FileSystemPowerFunction(DWORD flags);
BOOL WINAPI OEM_InterruptInitialize(DWORD sysintr, HANDLE event, LPVOID data, DWORD data_size);
void WINAPI OEM_InterruptDone(DWORD sysintr);
void WINAPI OEM_InterruptDisable(DWORD sysintr);
void WINAPI OEM_InterruptMask(DWORD sysintr, BOOL disable);
}
