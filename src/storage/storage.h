// The persistent registry and the firmware regions of the flash disk: the
// operations both share and those the exports are built from.
#pragma once

#include "platform/ce_types.h"
#include "storage/storage_records.h"

namespace kestra {

// The store named "Flashdisk" (or, for the registry's partition, also
// "External Storage") in the storage manager's order, its record in *info.
// False when the search cannot start or finds neither.
bool FindStore(STOREINFO* info, bool or_external);

// The folder of the "Flashdisk" storage-manager profile in folder (100 wide
// characters). 1 when the profile was found (folder empty when it has no
// "Folder"), else 0 with folder empty.
DWORD FindRegistryFolder(WCHAR* folder);
// 1 when path can be opened for reading.
DWORD RegistryFileExists(LPCWSTR path);
// Makes "Part01" writable when it is read-only (result 1); with relock, a
// writable one is made read-only again (result 0).
DWORD SwitchRegistryPartitionProtection(DWORD relock);

// Reads a string value into a buffer of capacity wide characters, always
// terminated; empty when the value is missing or does not fit. False when
// the value filled the buffer without a terminator and was cut to fit.
bool ReadRegistryString(HKEY key, LPCWSTR name, WCHAR* text, DWORD capacity);

// The flash disk's store as this process found it: the record, and its disk
// device opened for sector requests.
struct FlashdiskStore {
  STOREINFO info;
  HANDLE disk;
};
// Fills the process's FlashdiskStore on first use; 1 when the store is there.
DWORD OpenFlashdiskStore();
// The store when it is there and its sectors divide the regions evenly
// (bytes per sector not 0 and a divisor of 0x400), else null.
const FlashdiskStore* UsableFlashdisk();
// Closes the disk device and forgets the store (the library's unload).
void CloseFlashdiskStore();

// The raw regions, in bytes from the start of the store.
constexpr DWORD kBootloaderStart = 0x400;
constexpr DWORD kBootloaderBytes = 0x80000;
constexpr DWORD kImageStart = 0x80400;
constexpr DWORD kImageBytes = 0x5E00000;
constexpr DWORD kImageLengthOffset = 0x244;

// One sector request for bytes at offset (both whole sectors); true only when
// the driver moved every byte.
bool DiskTransfer(const FlashdiskStore& store, DWORD code, DWORD offset, void* buffer, DWORD bytes);

}  // namespace kestra
