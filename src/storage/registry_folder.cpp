// Where the registry's hive files lie: the folder of the storage-manager
// profile named "Flashdisk".
#include "platform/coredll.h"
#include "platform/wide.h"
#include "storage/storage.h"

namespace kestra {
namespace {

// The profiles the storage manager may have given the flash disk, in the
// order they are searched.
constexpr LPCWSTR kProfiles[] = {
    u"System\\StorageManager\\Profiles\\SDMemory0",
    u"System\\StorageManager\\Profiles\\SDMemory1",
    u"System\\StorageManager\\Profiles\\SDMemory2",
    u"System\\StorageManager\\Profiles\\SDMemory3",
    u"System\\StorageManager\\Profiles\\RootSDCard",
    u"System\\StorageManager\\Profiles\\RootSDCard\\Part01",
};

constexpr DWORD kNameChars = 100;  // 200 bytes

bool Equal(const WCHAR* a, LPCWSTR b) {
  DWORD i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

}  // namespace

bool ReadRegistryString(HKEY key, LPCWSTR name, WCHAR* text, DWORD capacity) {
  for (DWORD i = 0; i < capacity; ++i) text[i] = 0;
  DWORD type = 0;
  DWORD size = capacity * sizeof(WCHAR);
  const LONG status =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  if (status != ERROR_SUCCESS) {
    // A value too long for the buffer leaves it undefined: none is taken.
    for (DWORD i = 0; i < capacity; ++i) text[i] = 0;
    return true;
  }
  // The stored length need not include a terminator.
  const DWORD end = size / sizeof(WCHAR);
  const bool whole = end < capacity || text[capacity - 1] == 0;
  text[end < capacity ? end : capacity - 1] = 0;
  return whole;
}

// A folder value that fills the buffer without a terminator would be cut
// short into another folder's name: it is taken as absent, as a longer one
// is.
void ReadFolder(HKEY key, WCHAR* folder) {
  if (!ReadRegistryString(key, u"Folder", folder, kNameChars)) folder[0] = 0;
}

DWORD FindRegistryFolder(WCHAR* folder) {
  folder[0] = 0;
  for (LPCWSTR profile : kProfiles) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, profile, 0, 0, &key) != ERROR_SUCCESS) continue;
    WCHAR name[kNameChars];
    ReadRegistryString(key, u"Name", name, kNameChars);
    if (Equal(name, u"Flashdisk")) {
      ReadFolder(key, folder);
      RegCloseKey(key);
      return 1;
    }
    RegCloseKey(key);
  }
  return 0;
}

DWORD RegistryFileExists(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}

}  // namespace kestra
