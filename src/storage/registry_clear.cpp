// Erasing the saved registry: the current hive becomes "Registry.old", the
// hive and its backup go. The partition is made writable for it and, when it
// was read-only, read-only again afterwards.
#include "exports/export.h"
#include "platform/coredll.h"
#include "storage/storage.h"

namespace kestra {
namespace {

constexpr DWORD kRegistryResult = 0x80000000;
constexpr DWORD kPathChars = 128;

// "\folder\file" into a buffer of kPathChars; the folder holds at most 99
// characters, so the path always fits.
void HivePath(WCHAR* path, const WCHAR* folder, LPCWSTR file) {
  DWORD n = 0;
  path[n++] = u'\\';
  for (DWORD i = 0; folder[i] != 0 && n + 1 < kPathChars; ++i) path[n++] = folder[i];
  if (n + 1 < kPathChars) path[n++] = u'\\';
  for (DWORD i = 0; file[i] != 0 && n + 1 < kPathChars; ++i) path[n++] = file[i];
  path[n] = 0;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API DWORD WINAPI Registry_Clear() {
  const DWORD was_read_only = SwitchRegistryPartitionProtection(0);
  WCHAR folder[100];
  // Without the flash disk's folder the hive files are not known: nothing
  // outside the flash disk is touched.
  if (FindRegistryFolder(folder) != 0 && folder[0] != 0) {
    WCHAR dat[kPathChars];
    WCHAR bak[kPathChars];
    WCHAR old[kPathChars];
    HivePath(dat, folder, u"Registry.dat");
    HivePath(bak, folder, u"Registry.bak");
    HivePath(old, folder, u"Registry.old");
    if (RegistryFileExists(dat)) {
      DeleteFileW(old);
      MoveFileW(dat, old);
    }
    DeleteFileW(dat);
    DeleteFileW(bak);
  }
  if (was_read_only == 1) SwitchRegistryPartitionProtection(1);
  return kRegistryResult;
}
KESTRA_ALIAS(ErasePersistantRegistry, Registry_Clear)
