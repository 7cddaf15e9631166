// CreateFileW and the file calls. A device name reaches its stream device;
// files are placeholders until the board's file system lands.
#include "os/devices.h"
#include "os/handles.h"
#include "platform/coredll.h"

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD,
                          DWORD, HANDLE) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (sim::os::OpenDevice(name, access, share, &handle)) return handle;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, OVERLAPPED*) {
  auto object = sim::os::LookupHandle(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Read(buffer, size, read);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, OVERLAPPED*) {
  auto object = sim::os::LookupHandle(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Write(buffer, size, written);
}

}  // extern "C"
