// The storage manager's calls over the stores of the board (see
// storage_manager.h). A search walks the stores in the order the manager
// mounted them; stores are opened by device name, their partition by name.
#include "os/storage_manager.h"

#include <atomic>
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
KESTRA_BOARD_FAULT("flash-open-refused", sim::board::kFaultFlashOpenRefused,
                   "the flash disk's device DSK1: does not open (its store is still listed)");

constexpr DWORD kStorageDeviceClassBlock = 0x1;
constexpr DWORD kStorageDeviceTypeFlash = 0x10;
constexpr DWORD kStorageDeviceTypeSd = 0x8;
constexpr std::uint64_t kPartitionBytes = 0x20000000;  // the file system behind the raw sectors
constexpr std::uint64_t kCardBytes = 0xEE000000;       // a 4 GB card
constexpr DWORD kCardSector = 512;

constexpr StoreSpec kSpecs[kStores] = {
    {sim::board::kFlashdiskDevice, sim::board::kFlashdiskStoreName, u"RootSDCard",
     sim::board::kFlashdiskFolder},
    {u"DSK2:", u"SD Memory Card", u"SDMemory0", u"Storage Card"},
    {u"DSK3:", u"External Storage", u"SDMemory1", u"External Storage"},
};

// The SD card first, as the manager mounts a booted module's stores.
constexpr unsigned kDefaultOrder[kStores] = {1, 0, 2};

// Kept on the board: a count of 0 is the default order.
struct StoresShared {
  std::atomic<std::uint32_t> count;
  std::atomic<std::uint32_t> order[kStores];
  std::atomic<std::uint32_t> attributes[kStores];
};

StoresShared& Shared() {
  static sim::board::AreaSlot slot;
  return *static_cast<StoresShared*>(sim::board::SharedArea(slot, "stores", sizeof(StoresShared)));
}

// The stores mounted now, in their order; a missing flash disk is left out.
std::vector<unsigned> Mounted() {
  std::vector<unsigned> out;
  for (unsigned n : StoreOrder()) {
    if (n == kFlashdiskStore && sim::board::HasFault(sim::board::kFaultFlashStoreMissing)) continue;
    out.push_back(n);
  }
  return out;
}

bool IsMounted(unsigned n) {
  for (unsigned m : Mounted()) {
    if (m == n) return true;
  }
  return false;
}

// Cuts text to N - 1 characters and zeroes the rest, so the field is always terminated: with N =
// 8, "Flashdisk" becomes "Flashdi" and a zero.
template <std::size_t N>
void CopyName(WCHAR (&field)[N], const char16_t* text) {
  std::size_t i = 0;
  for (; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = 0;
}

void FillStore(unsigned n, STOREINFO* info) {
  const sim::board::FlashdiskSettings disk = sim::board::Flashdisk();
  const bool flash = n == kFlashdiskStore;
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof info->cbSize, 0,
              sizeof *info - sizeof info->cbSize);
  CopyName(info->szDeviceName, kSpecs[n].device);
  CopyName(info->szStoreName, kSpecs[n].name);
  const DWORD type = flash ? kStorageDeviceTypeFlash : kStorageDeviceTypeSd;
  info->dwDeviceClass = kStorageDeviceClassBlock;
  info->dwDeviceType = type;
  info->sdi.cbSize = sizeof info->sdi;
  CopyName(info->sdi.szProfile, kSpecs[n].profile);
  info->sdi.dwDeviceClass = kStorageDeviceClassBlock;
  info->sdi.dwDeviceType = type;
  const std::uint64_t sector = flash ? disk.bytes_per_sector : kCardSector;
  const std::uint64_t total = flash ? sim::board::FlashImageBytes() + kPartitionBytes : kCardBytes;
  info->snNumSectors = sector == 0 ? 0 : total / sector;
  info->dwBytesPerSector = static_cast<DWORD>(sector);
  info->dwPartitionCount = 1;
  info->dwMountCount = 1;
}

class StoreSearch : public KernelObject {
 public:
  std::size_t next = 0;
};

class StoreObject : public KernelObject {
 public:
  explicit StoreObject(unsigned n) : store(n) {}
  unsigned store;
};

class PartitionObject : public KernelObject {
 public:
  explicit PartitionObject(unsigned n) : store(n) {}
  unsigned store;
};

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

const StoreSpec& Store(unsigned n) {
  return kSpecs[n < kStores ? n : kFlashdiskStore];
}

bool SetStoreOrder(const std::vector<unsigned>& order) {
  bool seen[kStores] = {};
  for (unsigned n : order) {
    if (n >= kStores || seen[n]) return false;
    seen[n] = true;
  }
  StoresShared& s = Shared();
  s.count = 0;
  for (std::size_t i = 0; i < order.size(); ++i) s.order[i] = order[i];
  // An empty order is kept as a count beyond the stores, not as the default.
  s.count = order.empty() ? kStores + 1 : static_cast<std::uint32_t>(order.size());
  return true;
}

std::vector<unsigned> StoreOrder() {
  const StoresShared& s = Shared();
  const std::uint32_t count = s.count.load();
  if (count == 0) return {std::begin(kDefaultOrder), std::end(kDefaultOrder)};
  std::vector<unsigned> out;
  if (count > kStores) return out;  // none mounted
  for (std::uint32_t i = 0; i < count && i < kStores; ++i) out.push_back(s.order[i].load());
  return out;
}

std::uint32_t StoreAttributes(unsigned n) {
  if (n == kFlashdiskStore || n >= kStores) return sim::board::Flashdisk().attributes;
  return Shared().attributes[n].load();
}

void SetStoreAttributes(unsigned n, std::uint32_t attributes) {
  if (n == kFlashdiskStore || n >= kStores) {
    sim::board::SetFlashdiskAttributes(attributes);
    return;
  }
  Shared().attributes[n] = attributes;
}

}  // namespace sim::os

using namespace sim::os;

extern "C" {

HANDLE WINAPI FindFirstStore(STOREINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(STOREINFO)) return Invalid(ERROR_INVALID_PARAMETER);
  const std::vector<unsigned> mounted = Mounted();
  if (mounted.empty()) return Invalid(ERROR_NO_MORE_ITEMS);
  auto search = std::make_shared<StoreSearch>();
  FillStore(mounted[0], info);
  search->next = 1;
  return InsertHandle(std::move(search));
}

BOOL WINAPI FindNextStore(HANDLE search, STOREINFO* info) {
  auto walk = LookupHandleAs<StoreSearch>(search);
  if (walk == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (info == nullptr || info->cbSize != sizeof(STOREINFO)) return Fail(ERROR_INVALID_PARAMETER);
  const std::vector<unsigned> mounted = Mounted();
  if (walk->next >= mounted.size()) return Fail(ERROR_NO_MORE_ITEMS);
  FillStore(mounted[walk->next], info);
  ++walk->next;
  return TRUE;
}

BOOL WINAPI FindCloseStore(HANDLE search) {
  // The type check comes before removal so that a store or partition handle passed by mistake is
  // not closed.
  if (LookupHandleAs<StoreSearch>(search) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return RemoveHandle(search) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// A store opens through its device: the flash disk's refused device leaves
// its store listed but unopened.
HANDLE WINAPI OpenStore(LPCWSTR device_name) {
  for (unsigned n = 0; n < kStores; ++n) {
    if (!SameName(device_name, kSpecs[n].device) || !IsMounted(n)) continue;
    if (n == kFlashdiskStore && sim::board::HasFault(sim::board::kFaultFlashOpenRefused)) break;
    return InsertHandle(std::make_shared<StoreObject>(n));
  }
  return Invalid(ERROR_DEVICE_NOT_AVAILABLE);
}

HANDLE WINAPI OpenPartition(HANDLE store, LPCWSTR partition_name) {
  auto s = LookupHandleAs<StoreObject>(store);
  if (s == nullptr) return Invalid(ERROR_INVALID_HANDLE);
  if (!SameName(partition_name, sim::board::kFlashdiskPartition)) {
    return Invalid(ERROR_FILE_NOT_FOUND);
  }
  return InsertHandle(std::make_shared<PartitionObject>(s->store));
}

BOOL WINAPI GetPartitionInfo(HANDLE partition, PARTINFO* info) {
  auto p = LookupHandleAs<PartitionObject>(partition);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (info == nullptr || info->cbSize != sizeof(PARTINFO)) return Fail(ERROR_INVALID_PARAMETER);
  const bool flash = p->store == kFlashdiskStore;
  const sim::board::FlashdiskSettings disk = sim::board::Flashdisk();
  const std::uint64_t sector = flash ? disk.bytes_per_sector : kCardSector;
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof info->cbSize, 0,
              sizeof *info - sizeof info->cbSize);
  CopyName(info->szPartitionName, sim::board::kFlashdiskPartition);
  CopyName(info->szFileSys, u"FATFS");
  std::u16string volume = u"\\";
  volume += kSpecs[p->store].folder;
  CopyName(info->szVolumeName, volume.c_str());
  const std::uint64_t bytes = flash ? kPartitionBytes : kCardBytes;
  info->snNumSectors = sector == 0 ? 0 : bytes / sector;
  info->dwAttributes = StoreAttributes(p->store);
  info->bPartType = 0x0B;
  return TRUE;
}

BOOL WINAPI SetPartitionAttributes(HANDLE partition, DWORD attributes) {
  auto p = LookupHandleAs<PartitionObject>(partition);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  SetStoreAttributes(p->store, attributes);
  return TRUE;
}

}  // extern "C"
