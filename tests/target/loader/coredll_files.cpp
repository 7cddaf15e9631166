// Files and stream devices: the desktop's file calls, except for the kernel
// bridge "OEM1:", whose handles reach the stand-in device.
#include "bridge_device.h"
#include "standin.h"

namespace {

// Open handles on the bridge. Each is a real (unnamed event) handle, so that
// it is unique in the process and closes like any other.
constexpr int kBridgeHandles = 16;
// A null slot is free. Slots are read and changed under g_lock.
HANDLE g_bridges[kBridgeHandles];
// Also held exclusively around BridgeControl, whose table of mappings has no lock of its own.
SRWLOCK g_lock = SRWLOCK_INIT;

bool IsBridge(HANDLE h) {
  // Null must be refused first, or it would match a free slot.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  AcquireSRWLockShared(&g_lock);
  bool found = false;
  for (HANDLE b : g_bridges) found |= b == h;
  ReleaseSRWLockShared(&g_lock);
  return found;
}

bool BridgeAbsent() {
  wchar_t value[8] = {};
  const DWORD n = GetEnvironmentVariableW(standin::kNoBridgeVariable, value, 8);
  // On success the call returns the length without the terminator, so exactly "1" counts: "10"
  // gives 2 and an unset variable 0.
  return n == 1 && value[0] == L'1';
}

HANDLE OpenBridge() {
  if (BridgeAbsent()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (h == nullptr) return INVALID_HANDLE_VALUE;
  AcquireSRWLockExclusive(&g_lock);
  for (HANDLE& b : g_bridges) {
    if (b == nullptr) {
      b = h;
      ReleaseSRWLockExclusive(&g_lock);
      return h;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
  // With all 16 slots taken the new event has no owner, so it is closed here. The error is set
  // afterwards, so that CloseHandle cannot replace it.
  CloseHandle(h);
  SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// Stream device names are case-insensitive.
STANDIN_CALL(HANDLE)
StandIn_CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                    DWORD disposition, DWORD flags, HANDLE template_file) {
  // The access, sharing and disposition arguments have no effect on the bridge.
  if (name != nullptr && lstrcmpiW(name, L"OEM1:") == 0) return OpenBridge();
  return CreateFileW(name, access, share, security, disposition, flags, template_file);
}

STANDIN_CALL(BOOL)
StandIn_DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                        DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped) {
  if (!IsBridge(device)) {
    return DeviceIoControl(device, code, in, in_size, out, out_size, returned, overlapped);
  }
  std::uint32_t error = 0;
  std::uint32_t bytes = 0;
  AcquireSRWLockExclusive(&g_lock);
  const bool ok = standin::BridgeControl(code, in, in_size, out, out_size, &bytes, &error);
  ReleaseSRWLockExclusive(&g_lock);
  // Copied on failure too: a device identifier request with too small a buffer fails but reports
  // the 36 bytes it needs.
  if (returned != nullptr) *returned = bytes;
  if (!ok) SetLastError(error);
  return ok ? TRUE : FALSE;
}

STANDIN_CALL(BOOL)
StandIn_ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  return ReadFile(file, buffer, size, read, overlapped);
}

STANDIN_CALL(BOOL)
StandIn_WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                  LPOVERLAPPED overlapped) {
  return WriteFile(file, buffer, size, written, overlapped);
}

STANDIN_CALL(DWORD)
StandIn_SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  return SetFilePointer(file, distance, distance_high, method);
}

STANDIN_CALL(DWORD) StandIn_GetFileSize(HANDLE file, LPDWORD size_high) {
  return GetFileSize(file, size_high);
}

STANDIN_CALL(BOOL) StandIn_DeleteFileW(LPCWSTR name) {
  return DeleteFileW(name);
}

STANDIN_CALL(BOOL) StandIn_MoveFileW(LPCWSTR from, LPCWSTR to) {
  return MoveFileW(from, to);
}

// The slot is cleared before the handle is closed. Windows may reuse a handle value at once, and a
// file opened on another thread would otherwise be taken for the bridge.
STANDIN_CALL(BOOL) StandIn_CloseHandle(HANDLE handle) {
  AcquireSRWLockExclusive(&g_lock);
  for (HANDLE& b : g_bridges) {
    // The test for null keeps free slots from matching; a handle that is not in the table goes
    // straight to the desktop's call.
    if (handle != nullptr && b == handle) b = nullptr;
  }
  ReleaseSRWLockExclusive(&g_lock);
  return CloseHandle(handle);
}
