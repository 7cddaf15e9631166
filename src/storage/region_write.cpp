#include "storage/region_write.h"

#include "platform/coredll.h"
#include "storage/image_files.h"

namespace kestra {
namespace {

// The region is written a piece at a time, each piece's old content read
// just before the new one goes over it: the piece of data and the buffer
// holding the old content are still in the cache when they are compared
// and written, and a piece that is the same needs no copy kept.
constexpr DWORD kPiece = 0x100000;

DWORD PieceAt(DWORD at, DWORD bytes) {
  return bytes - at < kPiece ? bytes - at : kPiece;
}

// The first and one past the last sector where a and b differ; first equals
// end when they are equal.
void DifferingSectors(const BYTE* a, const BYTE* b, DWORD bytes, DWORD sector, DWORD* first,
                      DWORD* end) {
  const DWORD sectors = bytes / sector;
  *first = sectors;
  *end = sectors;
  for (DWORD i = 0; i < sectors; ++i) {
    if (__builtin_memcmp(a + i * sector, b + i * sector, sector) != 0) {
      if (*first == sectors) *first = i;
      *end = i + 1;
    }
  }
}

// Puts old back over what a failed write left in one piece of the region
// and proves it by reading the piece again into scratch.
bool RestorePiece(const FlashdiskStore& store, DWORD start, const BYTE* old, BYTE* scratch,
                  DWORD bytes) {
  const DWORD sector = store.info.dwBytesPerSector;
  DWORD first = 0;
  DWORD end = bytes / sector;
  // Only the sectors the failed write changed are written again: on a disk
  // that has run out of room, the others may have none to be written into.
  if (DiskTransfer(store, DISK_IOCTL_READ, start, scratch, bytes)) {
    DifferingSectors(old, scratch, bytes, sector, &first, &end);
  }
  if (first < end) {
    const DWORD at = first * sector;
    DiskTransfer(store, DISK_IOCTL_WRITE, start + at, const_cast<BYTE*>(old + at),
                 (end - first) * sector);
  }
  return DiskTransfer(store, DISK_IOCTL_READ, start, scratch, bytes) &&
         __builtin_memcmp(old, scratch, bytes) == 0;
}

// Every piece of bytes from start gets old back; a piece that cannot be put
// back does not stop the others.
bool Restore(const FlashdiskStore& store, DWORD start, const BYTE* old, BYTE* scratch,
             DWORD bytes) {
  bool whole = true;
  for (DWORD at = 0; at < bytes; at += kPiece) {
    whole = RestorePiece(store, start + at, old + at, scratch, PieceAt(at, bytes)) && whole;
  }
  return whole;
}

}  // namespace

bool WriteRegionKeepingOld(const FlashdiskStore& store, DWORD start, BYTE* data, DWORD bytes) {
  BYTE* scratch = AllocateBuffer(bytes < kPiece ? bytes : kPiece);
  if (scratch == nullptr) {
    SetLastError(kRegionKept);
    return false;
  }
  // Up to at, data holds the region's old content: a piece that differed
  // gets its old content back from scratch once the new one was sent.
  DWORD at = 0;
  bool written = true;
  while (at < bytes && written) {
    const DWORD n = PieceAt(at, bytes);
    if (!DiskTransfer(store, DISK_IOCTL_READ, start + at, scratch, n)) {
      written = false;
      break;
    }
    const bool same = __builtin_memcmp(scratch, data + at, n) == 0;
    written = DiskTransfer(store, DISK_IOCTL_WRITE, start + at, data + at, n);
    if (!same) __builtin_memcpy(data + at, scratch, n);
    at += n;
  }
  // Nothing past at was written; when the first piece could not be read,
  // nothing was written at all.
  const bool kept = written || at == 0 || Restore(store, start, data, scratch, at);
  FreeBuffer(scratch);
  if (written) return true;
  SetLastError(kept ? kRegionKept : kRegionDamaged);
  return false;
}

}  // namespace kestra
