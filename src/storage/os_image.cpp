// The operating-system image's region of the flash disk: at most 0x5E00000
// bytes from byte 0x80400, its length in the word at offset 0x244.
#include "exports/export.h"
#include "platform/coredll.h"
#include "storage/image_files.h"
#include "storage/region_write.h"
#include "storage/storage.h"

using namespace kestra;

namespace {

DWORD RoundToSectors(DWORD bytes, DWORD sector) {
  return bytes % sector == 0 ? bytes : (bytes / sector + 1) * sector;
}

// The image's length as stored: 0, or a value past the region, stand for the
// whole region.
DWORD StoredLength(const BYTE* region) {
  const DWORD length = static_cast<DWORD>(region[kImageLengthOffset]) |
                       static_cast<DWORD>(region[kImageLengthOffset + 1]) << 8 |
                       static_cast<DWORD>(region[kImageLengthOffset + 2]) << 16 |
                       static_cast<DWORD>(region[kImageLengthOffset + 3]) << 24;
  return length == 0 || length >= kImageBytes ? kImageBytes : length;
}

// 1 when the next bytes of the file equal expected. The file is read a piece
// at a time: an image need not be held twice.
DWORD FileMatches(HANDLE file, const BYTE* expected, DWORD bytes) {
  constexpr DWORD kPiece = 0x100000;
  BYTE* piece = AllocateBuffer(bytes < kPiece ? bytes : kPiece);
  if (piece == nullptr) return 0;
  DWORD result = 1;
  for (DWORD done = 0; done < bytes && result == 1;) {
    const DWORD n = bytes - done < kPiece ? bytes - done : kPiece;
    if (!ReadExactly(file, piece, n) || __builtin_memcmp(piece, expected + done, n) != 0) {
      result = 0;
    }
    done += n;
  }
  FreeBuffer(piece);
  return result;
}

}  // namespace

KESTRA_API DWORD WINAPI SaveImageToFile(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  BYTE* region = AllocateBuffer(kImageBytes);
  if (region == nullptr) return 0;
  DWORD result = 0;
  if (DiskTransfer(*store, DISK_IOCTL_READ, kImageStart, region, kImageBytes)) {
    result = WriteNewFile(path, region, StoredLength(region));
  }
  FreeBuffer(region);
  return result;
}

KESTRA_API DWORD WINAPI UpdateImage(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  SourceFile file;
  if (!OpenSource(path, FILE_SHARE_READ, &file)) return 0;
  DWORD result = 0;
  DWORD error = kRegionKept;
  const DWORD n = file.size;
  if (n != 0 && n <= kImageBytes) {
    // Whole sectors: the last one is filled with 0xFF behind the file's data.
    const DWORD padded = RoundToSectors(n, store->info.dwBytesPerSector);
    BYTE* data = AllocateBuffer(padded);
    if (data != nullptr && ReadExactly(file.handle, data, n)) {
      __builtin_memset(data + n, 0xFF, padded - n);
      // A write that fails leaves the old image.
      if (WriteRegionKeepingOld(*store, kImageStart, data, padded)) {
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

KESTRA_API DWORD WINAPI VerifyImage(LPCWSTR path) {
  const FlashdiskStore* store = UsableFlashdisk();
  if (store == nullptr) return 0;
  SourceFile file;
  if (!OpenSource(path, FILE_SHARE_READ, &file)) return 0;
  DWORD result = 0;
  const DWORD n = file.size;
  // The file is compared with the start of the region: only the sectors it
  // covers are read. An empty file verifies nothing.
  if (n != 0 && n <= kImageBytes) {
    const DWORD covered = RoundToSectors(n, store->info.dwBytesPerSector);
    BYTE* region = AllocateBuffer(covered);
    if (region != nullptr && DiskTransfer(*store, DISK_IOCTL_READ, kImageStart, region, covered)) {
      result = FileMatches(file.handle, region, n);
    }
    FreeBuffer(region);
  }
  CloseHandle(file.handle);
  return result;
}
