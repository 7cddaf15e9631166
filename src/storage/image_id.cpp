// What the module reports about its firmware: the operating system's image
// identifier and the bootloader version the bootloader left in the registry.
#include "exports/export.h"
#include "platform/coredll.h"
#include "platform/wide.h"
#include "storage/storage.h"

using namespace kestra;

namespace {

constexpr DWORD kImageIdBytes = 64;
constexpr char kNotSet[] = "not set";

// Copies 8 bytes, terminator included, and returns 0 so that the caller can pass the failure
// straight on.
DWORD NotSet(BYTE* buffer) {
  for (DWORD i = 0; i < sizeof kNotSet; ++i) buffer[i] = static_cast<BYTE>(kNotSet[i]);
  return 0;
}

}  // namespace

// The buffer must hold 64 bytes: all of them are cleared before the file is tried.
KESTRA_API DWORD WINAPI GetImageId(BYTE* buffer) {
  if (buffer == nullptr) return 0;
  for (DWORD i = 0; i < kImageIdBytes; ++i) buffer[i] = 0;
  HANDLE file =
      CreateFileW(u"\\windows\\uuidfile", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NotSet(buffer);
  DWORD read = 0;
  // At most 63 bytes are read, so the last zero stays as the terminator.
  const BOOL ok = ReadFile(file, buffer, kImageIdBytes - 1, &read, nullptr);
  CloseHandle(file);
  // A failed read may have left bytes beyond the 8 that NotSet writes.
  if (!ok) {
    for (DWORD i = 0; i < kImageIdBytes; ++i) buffer[i] = 0;
    return NotSet(buffer);
  }
  while (read > 0 && (buffer[read - 1] == 13 || buffer[read - 1] == 10)) buffer[--read] = 0;
  // "AB" with CR LF reads 4 bytes and is cut to 2; an empty file also gives 1, with empty text.
  return 1;
}
KESTRA_ALIAS(Get_ImageID, GetImageId)

KESTRA_API DWORD WINAPI GetRegistryBootloaderVersion(WCHAR* version) {
  constexpr DWORD kChars = 100;  // 200 bytes
  WCHAR text[kChars];
  for (DWORD i = 0; i < kChars; ++i) text[i] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\QMV\\BOOT", 0, 0, &key) == ERROR_SUCCESS) {
    ReadRegistryString(key, u"_Bootloader", text, kChars);
    RegCloseKey(key);
  }
  if (version != nullptr) WideCopyBounded(version, text, kChars);
  // A missing key or value still gives 1; the text is then empty.
  return 1;
}
