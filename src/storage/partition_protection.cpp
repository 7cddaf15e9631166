// Switching the flash disk's partition "Part01" between read-only and
// writable, so that the hive files can be changed and protected again.
#include "platform/coredll.h"
#include "storage/storage.h"

namespace kestra {

DWORD SwitchRegistryPartitionProtection(DWORD relock) {
  STOREINFO store;
  __builtin_memset(&store, 0, sizeof store);
  PARTINFO part;
  __builtin_memset(&part, 0, sizeof part);
  part.cbSize = sizeof part;
  if (!FindStore(&store, true)) return 0;
  WCHAR device[9];
  for (DWORD i = 0; i < 8; ++i) device[i] = store.szDeviceName[i];
  device[8] = 0;
  HANDLE opened = OpenStore(device);
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) return 0;
  HANDLE partition = OpenPartition(opened, u"Part01");
  const bool has_partition = partition != INVALID_HANDLE_VALUE && partition != nullptr;
  if (!has_partition || !GetPartitionInfo(partition, &part)) part.dwAttributes = 0;
  DWORD result = 0;
  if ((part.dwAttributes & PARTITION_ATTRIBUTE_READONLY) != 0) {
    SetPartitionAttributes(partition, 0);
    result = 1;
  } else if (relock != 0 && has_partition) {
    SetPartitionAttributes(partition, PARTITION_ATTRIBUTE_READONLY);
  }
  if (has_partition) CloseHandle(partition);
  CloseHandle(opened);
  return result;
}

}  // namespace kestra
