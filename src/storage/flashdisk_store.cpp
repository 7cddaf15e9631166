// The flash disk's store, found once per process, and the sector requests
// on its disk device.
#include "platform/coredll.h"
#include "storage/storage.h"

namespace kestra {
namespace {

// Zero at load; filled by the first region operation of the process. The
// disk handle is set only once the store was found and its device opened.
FlashdiskStore g_flashdisk;

}  // namespace

DWORD OpenFlashdiskStore() {
  STOREINFO info;
  __builtin_memset(&info, 0, sizeof info);
  if (!FindStore(&info, false)) return 0;
  WCHAR device[9];
  for (DWORD i = 0; i < 8; ++i) device[i] = info.szDeviceName[i];
  device[8] = 0;
  HANDLE disk = CreateFileW(device, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  g_flashdisk.info = info;
  // A device that did not open is tried again by the next operation.
  g_flashdisk.disk = disk == INVALID_HANDLE_VALUE ? nullptr : disk;
  return 1;
}

const FlashdiskStore* UsableFlashdisk() {
  if (g_flashdisk.disk == nullptr) OpenFlashdiskStore();
  if (g_flashdisk.disk == nullptr) return nullptr;
  // Sector numbers of the regions are whole only for sectors that divide
  // their 0x400-byte alignment.
  const DWORD sector = g_flashdisk.info.dwBytesPerSector;
  if (sector == 0 || 0x400 % sector != 0) return nullptr;
  return &g_flashdisk;
}

void CloseFlashdiskStore() {
  if (g_flashdisk.disk != nullptr) CloseHandle(g_flashdisk.disk);
  __builtin_memset(&g_flashdisk, 0, sizeof g_flashdisk);
}

bool DiskTransfer(const FlashdiskStore& store, DWORD code, DWORD offset, void* buffer,
                  DWORD bytes) {
  const DWORD sector = store.info.dwBytesPerSector;
  SG_REQ request;
  __builtin_memset(&request, 0, sizeof request);
  request.sr_start = offset / sector;
  request.sr_num_sec = bytes / sector;
  request.sr_num_sg = 1;
  request.sr_callback = nullptr;
  request.sr_sglist[0].sb_buf = static_cast<BYTE*>(buffer);
  request.sr_sglist[0].sb_len = bytes;
  DWORD moved = 0;
  const BOOL ok =
      DeviceIoControl(store.disk, code, &request, sizeof request, nullptr, 0, &moved, nullptr);
  return ok && moved == bytes;
}

}  // namespace kestra
