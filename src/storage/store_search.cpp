// The storage manager's store search, shared by the registry's partition
// switch and the firmware regions.
#include "platform/coredll.h"
#include "storage/storage.h"

namespace kestra {
namespace {

// The store name field compared as a terminated string of at most its size.
bool NameIs(const STOREINFO& info, LPCWSTR name) {
  constexpr DWORD kSize = sizeof info.szStoreName / sizeof info.szStoreName[0];
  for (DWORD i = 0; i < kSize; ++i) {
    if (info.szStoreName[i] != name[i]) return false;
    if (name[i] == 0) return true;
  }
  return false;  // the names looked for are shorter than the field
}

}  // namespace

bool FindStore(STOREINFO* info, bool or_external) {
  info->cbSize = sizeof(STOREINFO);
  HANDLE search = FindFirstStore(info);
  if (search == INVALID_HANDLE_VALUE || search == nullptr) return false;
  bool found = false;
  do {
    found = NameIs(*info, u"Flashdisk") || (or_external && NameIs(*info, u"External Storage"));
  } while (!found && FindNextStore(search, info));
  FindCloseStore(search);
  return found;
}

}  // namespace kestra
