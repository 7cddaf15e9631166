// Placeholder registry: no keys. Replaced by the board-wide registry.
#include "os/registry_api.h"
#include "platform/coredll.h"

namespace sim::os {
// Reports success whatever the path is and leaves the error string unwritten, since nothing is
// kept to merge into.
bool RegistryImportFile(const std::string&, std::string*) {
  return true;
}
bool RegistryImportText(const std::string&, std::string*) {
  return true;
}
std::string RegistryExportText() {
  // With no keys the export is the header line alone, which still marks the text as REGEDIT4.
  return "REGEDIT4\n";
}
}  // namespace sim::os

extern "C" {
LONG WINAPI RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY) {
  return ERROR_FILE_NOT_FOUND;
}
LONG WINAPI RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*,
                            PHKEY, LPDWORD) {
  // Creation is refused for each key and *result stays unwritten, so callers must go by the status
  // before using the handle.
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  return ERROR_FILE_NOT_FOUND;
}
LONG WINAPI RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) {
  return ERROR_ACCESS_DENIED;
}
LONG WINAPI RegCloseKey(HKEY) {
  return ERROR_SUCCESS;
}
LONG WINAPI RegFlushKey(HKEY) {
  return ERROR_SUCCESS;
}
}
extern "C" {
LONG WINAPI RegDeleteValueW(HKEY, LPCWSTR) { return ERROR_FILE_NOT_FOUND; }
LONG WINAPI RegDeleteKeyW(HKEY, LPCWSTR) { return ERROR_FILE_NOT_FOUND; }
}
