#include "storage/region_write.h"

#include "platform/coredll.h"
#include "storage/image_files.h"

namespace kestra {
namespace {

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

// Puts old back over what a failed write left in the region and proves it
// by reading the region again into scratch.
bool Restore(const FlashdiskStore& store, DWORD start, const BYTE* old, BYTE* scratch,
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

}  // namespace

bool WriteRegionKeepingOld(const FlashdiskStore& store, DWORD start, BYTE* data, DWORD bytes) {
  BYTE* old = AllocateBuffer(bytes);
  if (old == nullptr || !DiskTransfer(store, DISK_IOCTL_READ, start, old, bytes)) {
    FreeBuffer(old);
    SetLastError(kRegionKept);
    return false;
  }
  if (DiskTransfer(store, DISK_IOCTL_WRITE, start, data, bytes)) {
    FreeBuffer(old);
    return true;
  }
  const bool kept = Restore(store, start, old, data, bytes);
  FreeBuffer(old);
  SetLastError(kept ? kRegionKept : kRegionDamaged);
  return false;
}

}  // namespace kestra
