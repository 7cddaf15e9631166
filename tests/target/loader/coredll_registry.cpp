// The registry: the desktop's, which under wine is the prefix's own. CE has
// no access rights on keys and its callers pass access 0, which on the
// desktop opens a key that can do nothing: it is taken as read and write,
// and as read alone where write is refused. CE also takes a sub-key path
// from the root with a leading backslash ("\Platform"), which the desktop
// refuses as a bad path name.
#include "standin.h"

namespace {

REGSAM DesktopAccess(REGSAM access) {
  return access == 0 ? KEY_READ | KEY_WRITE : access;
}

LPCWSTR DesktopPath(LPCWSTR sub_key) {
  return sub_key != nullptr && sub_key[0] == L'\\' ? sub_key + 1 : sub_key;
}

}  // namespace

STANDIN_CALL(LONG)
StandIn_RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result) {
  LONG rc = RegOpenKeyExW(key, DesktopPath(sub_key), options, DesktopAccess(access), result);
  if (rc == ERROR_ACCESS_DENIED && access == 0) {
    rc = RegOpenKeyExW(key, DesktopPath(sub_key), options, KEY_READ, result);
  }
  return rc;
}

STANDIN_CALL(LONG)
StandIn_RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition) {
  return RegCreateKeyExW(key, DesktopPath(sub_key), reserved, class_name, options,
                         DesktopAccess(access), security, result, disposition);
}

STANDIN_CALL(LONG)
StandIn_RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  return RegQueryValueExW(key, name, reserved, type, data, size);
}

STANDIN_CALL(LONG)
StandIn_RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
  return RegSetValueExW(key, name, reserved, type, data, size);
}

STANDIN_CALL(LONG) StandIn_RegDeleteValueW(HKEY key, LPCWSTR name) {
  return RegDeleteValueW(key, name);
}

STANDIN_CALL(LONG) StandIn_RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  return RegDeleteKeyW(key, DesktopPath(sub_key));
}

STANDIN_CALL(LONG)
StandIn_RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                      LPWSTR class_name, LPDWORD class_size, PFILETIME last_write) {
  return RegEnumKeyExW(key, index, name, name_size, reserved, class_name, class_size, last_write);
}

STANDIN_CALL(LONG)
StandIn_RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD data_size) {
  return RegEnumValueW(key, index, name, name_size, reserved, type, data, data_size);
}

STANDIN_CALL(LONG) StandIn_RegFlushKey(HKEY key) {
  return RegFlushKey(key);
}

STANDIN_CALL(LONG) StandIn_RegCloseKey(HKEY key) {
  return RegCloseKey(key);
}
