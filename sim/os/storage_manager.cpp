// The storage manager's calls over the stores of the board: the flash disk's
// store "Flashdisk" on "DSK1:" with its partition "Part01". A search walks
// the stores in the order the manager mounted them; stores and partitions
// are opened by device and partition name.
#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/faults.h"
#include "board/flashdisk.h"
#include "os/handles.h"
#include "os/text.h"
#include "platform/coredll.h"
#include "storage/storage_records.h"

namespace sim::os {
namespace {

KESTRA_BOARD_FAULT("flash-store-missing", sim::board::kFaultFlashStoreMissing,
                   "the storage manager lists no \"Flashdisk\" store and cannot open it");

constexpr DWORD kStorageDeviceClassBlock = 0x1;
constexpr DWORD kStorageDeviceTypeFlash = 0x10;
constexpr std::uint64_t kPartitionBytes = 0x20000000;  // the file system behind the raw sectors

// The stores mounted now; a missing flash disk leaves none.
int StoreCount() {
  return sim::board::HasFault(sim::board::kFaultFlashStoreMissing) ? 0 : 1;
}

// Cuts text to N - 1 characters and zeroes the rest, so the field is always terminated: with N =
// 8, "Flashdisk" becomes "Flashdi" and a zero.
template <std::size_t N>
void CopyName(WCHAR (&field)[N], const char16_t* text) {
  std::size_t i = 0;
  for (; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = 0;
}

void FillStore(STOREINFO* info) {
  const sim::board::FlashdiskSettings disk = sim::board::Flashdisk();
  // Clearing starts just past cbSize, which keeps the size the caller filled in. This relies on
  // cbSize being the first member.
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof info->cbSize, 0,
              sizeof *info - sizeof info->cbSize);
  CopyName(info->szDeviceName, sim::board::kFlashdiskDevice);
  CopyName(info->szStoreName, sim::board::kFlashdiskStoreName);
  info->dwDeviceClass = kStorageDeviceClassBlock;
  info->dwDeviceType = kStorageDeviceTypeFlash;
  info->sdi.cbSize = sizeof info->sdi;
  CopyName(info->sdi.szProfile, u"RootSDCard");
  info->sdi.dwDeviceClass = kStorageDeviceClassBlock;
  info->sdi.dwDeviceType = kStorageDeviceTypeFlash;
  const std::uint64_t sector = disk.bytes_per_sector;
  // The store spans the raw image and the partition behind it, so it reports more sectors than
  // GetPartitionInfo does whenever the image holds at least one full sector.
  const std::uint64_t total = sim::board::FlashImageBytes() + kPartitionBytes;
  info->snNumSectors = sector == 0 ? 0 : total / sector;
  info->dwBytesPerSector = disk.bytes_per_sector;
  info->dwPartitionCount = 1;
  info->dwMountCount = 1;
}

class StoreSearch : public KernelObject {
 public:
  // Index of the store to report next.
  int next = 0;
};

// Carries no data: the type alone lets LookupHandleAs tell a store's handle from a partition's or
// a search's.
class StoreObject : public KernelObject {};

class PartitionObject : public KernelObject {};

// Calls that return a handle fail with INVALID_HANDLE_VALUE, not null, so a caller testing for
// null would miss the error.
HANDLE Invalid(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool SameName(LPCWSTR given, const char16_t* name) {
  // Null is tested first because building a string view from a null pointer is undefined.
  return given != nullptr && SameNameNoCase(std::u16string_view(given), name);
}

}  // namespace
}  // namespace sim::os

using namespace sim::os;

extern "C" {

HANDLE WINAPI FindFirstStore(STOREINFO* info) {
  // The caller must set cbSize to the exact structure size beforehand. A refused call leaves info
  // untouched.
  if (info == nullptr || info->cbSize != sizeof(STOREINFO)) return Invalid(ERROR_INVALID_PARAMETER);
  if (StoreCount() == 0) return Invalid(ERROR_NO_MORE_ITEMS);
  auto search = std::make_shared<StoreSearch>();
  FillStore(info);
  // Store 0 has just been reported, so the walk resumes at 1.
  search->next = 1;
  return InsertHandle(std::move(search));
}

BOOL WINAPI FindNextStore(HANDLE search, STOREINFO* info) {
  auto walk = LookupHandleAs<StoreSearch>(search);
  if (walk == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (info == nullptr || info->cbSize != sizeof(STOREINFO)) return Fail(ERROR_INVALID_PARAMETER);
  // The count is taken afresh on each call. With one store, next is already 1 after
  // FindFirstStore, so the first call here ends with ERROR_NO_MORE_ITEMS.
  if (walk->next >= StoreCount()) return Fail(ERROR_NO_MORE_ITEMS);
  FillStore(info);
  ++walk->next;
  return TRUE;
}

BOOL WINAPI FindCloseStore(HANDLE search) {
  // The type check comes before removal so that a store or partition handle passed by mistake is
  // not closed.
  if (LookupHandleAs<StoreSearch>(search) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return RemoveHandle(search) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

HANDLE WINAPI OpenStore(LPCWSTR device_name) {
  // A missing store and an unknown device name give the same error.
  if (StoreCount() == 0 || !SameName(device_name, sim::board::kFlashdiskDevice)) {
    return Invalid(ERROR_DEVICE_NOT_AVAILABLE);
  }
  return InsertHandle(std::make_shared<StoreObject>());
}

HANDLE WINAPI OpenPartition(HANDLE store, LPCWSTR partition_name) {
  if (LookupHandleAs<StoreObject>(store) == nullptr) return Invalid(ERROR_INVALID_HANDLE);
  if (!SameName(partition_name, sim::board::kFlashdiskPartition)) {
    return Invalid(ERROR_FILE_NOT_FOUND);
  }
  // The new object keeps no link to the store handle, which served only for the check above.
  return InsertHandle(std::make_shared<PartitionObject>());
}

BOOL WINAPI GetPartitionInfo(HANDLE partition, PARTINFO* info) {
  if (LookupHandleAs<PartitionObject>(partition) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (info == nullptr || info->cbSize != sizeof(PARTINFO)) return Fail(ERROR_INVALID_PARAMETER);
  const sim::board::FlashdiskSettings disk = sim::board::Flashdisk();
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof info->cbSize, 0,
              sizeof *info - sizeof info->cbSize);
  CopyName(info->szPartitionName, sim::board::kFlashdiskPartition);
  CopyName(info->szFileSys, u"FATFS");
  // The volume name is the folder name with a leading backslash, as a path from the root.
  std::u16string volume = u"\\";
  volume += sim::board::kFlashdiskFolder;
  CopyName(info->szVolumeName, volume.c_str());
  // Counts the partition alone: with 512-byte sectors, 0x20000000 bytes make 1,048,576. A sector
  // size of zero reports 0 instead of dividing by it.
  info->snNumSectors = disk.bytes_per_sector == 0 ? 0 : kPartitionBytes / disk.bytes_per_sector;
  info->dwAttributes = disk.attributes;
  info->bPartType = 0x0B;
  return TRUE;
}

BOOL WINAPI SetPartitionAttributes(HANDLE partition, DWORD attributes) {
  if (LookupHandleAs<PartitionObject>(partition) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The attributes are passed on unmasked to the board's flash disk. The handle's object stores
  // none, so they are not tied to this handle.
  sim::board::SetFlashdiskAttributes(attributes);
  return TRUE;
}

}  // extern "C"
