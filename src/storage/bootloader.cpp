// The bootloader's region of the flash disk: exactly 0x80000 bytes from
// byte 0x400, copied to a new file, written from a file, compared with one.
#include "exports/export.h"
#include "platform/coredll.h"
#include "storage/image_files.h"
#include "storage/region_write.h"
#include "storage/storage.h"

using namespace kestra;

KESTRA_API DWORD WINAPI SaveBootloaderToFile(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  BYTE* region = AllocateBuffer(kBootloaderBytes);
  if (region == nullptr) return 0;
  // The file is made only once the whole region is in hand.
  DWORD result = 0;
  if (DiskTransfer(*store, DISK_IOCTL_READ, kBootloaderStart, region, kBootloaderBytes)) {
    result = WriteNewFile(path, region, kBootloaderBytes);
  }
  FreeBuffer(region);
  return result;
}

KESTRA_API DWORD WINAPI UpdateBootloader(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  SourceFile file;
  if (!OpenSource(path, FILE_SHARE_READ, &file)) return 0;
  DWORD result = 0;
  DWORD error = kRegionKept;
  if (file.size == kBootloaderBytes) {
    BYTE* data = AllocateBuffer(kBootloaderBytes);
    // Nothing reaches the disk unless the whole file was read; a write that
    // fails leaves the old bootloader.
    if (data != nullptr && ReadExactly(file.handle, data, kBootloaderBytes)) {
      if (WriteRegionKeepingOld(*store, kBootloaderStart, data, kBootloaderBytes)) {
        result = 1;
      } else {
        error = GetLastError();
      }
    }
    FreeBuffer(data);
  }
  CloseHandle(file.handle);
  if (result == 0) SetLastError(error);
  return result;
}

KESTRA_API DWORD WINAPI VerifyBootloader(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  BYTE* region = AllocateBuffer(kBootloaderBytes);
  if (region == nullptr) return 0;
  DWORD result = 0;
  SourceFile file;
  if (DiskTransfer(*store, DISK_IOCTL_READ, kBootloaderStart, region, kBootloaderBytes) &&
      OpenSource(path, FILE_SHARE_READ, &file)) {
    // A shorter file does not verify; of a longer one the region's length is
    // compared.
    if (file.size >= kBootloaderBytes) {
      BYTE* data = AllocateBuffer(kBootloaderBytes);
      if (data != nullptr && ReadExactly(file.handle, data, kBootloaderBytes) &&
          __builtin_memcmp(data, region, kBootloaderBytes) == 0) {
        result = 1;
      }
      FreeBuffer(data);
    }
    CloseHandle(file.handle);
  }
  FreeBuffer(region);
  return result;
}
