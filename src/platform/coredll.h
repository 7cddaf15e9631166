// The core library calls the library makes. On the module they are imported
// from COREDLL.dll; on the host the simulated platform provides them.
#pragma once

#include "platform/ce_types.h"

// Incomplete types: pointers to them can be passed on, but no object can be created or read
// through this declaration alone.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// Store and partition records of the storage manager (defined where used).
struct STOREINFO;
struct PARTINFO;

extern "C" {

// Files and stream devices.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD flags, HANDLE template_file);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                            DWORD out_size, LPDWORD returned, OVERLAPPED* overlapped);
// At the end of a file the call succeeds with a count of 0, so a reader must check the count as
// well as the result.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, OVERLAPPED* overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                      OVERLAPPED* overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
// With size_high given, INVALID_FILE_SIZE can also be the low half of a real size; GetLastError
// then tells the two apart.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high);
BOOL WINAPI DeleteFileW(LPCWSTR name);
BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL WINAPI CloseHandle(HANDLE handle);

// Registry.
LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name,
                            DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security,
                            PHKEY result, LPDWORD disposition);
// Registry calls return the error code itself. data_size is in bytes and works both ways: the
// buffer's capacity going in, the value's size coming out.
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD data_size);
LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type,
                           const BYTE* data, DWORD data_size);
LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR value_name);
LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// Counting index up from 0 ends with ERROR_NO_MORE_ITEMS. name_size is in characters and is
// overwritten by the call, so a loop must set it again before each step.
LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                          LPWSTR class_name, LPDWORD class_size, void* last_write);
LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD data_size);
LONG WINAPI RegFlushKey(HKEY key);
LONG WINAPI RegCloseKey(HKEY key);

// Synchronisation.
HANDLE WINAPI CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initial_owner, LPCWSTR name);
// Only the owning thread can release a mutex, once for each wait that acquired it.
BOOL WINAPI ReleaseMutex(HANDLE mutex);
HANDLE WINAPI CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manual_reset, BOOL initial_state,
                           LPCWSTR name);
BOOL WINAPI EventModify(HANDLE event, DWORD function);
BOOL WINAPI SetEventData(HANDLE event, DWORD data);
DWORD WINAPI GetEventData(HANDLE event);
// WAIT_ABANDONED still hands over the mutex, but its last owner ended without releasing it, so the
// data it guards may be half changed.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
LONG WINAPI InterlockedIncrement(volatile LONG* target);
LONG WINAPI InterlockedDecrement(volatile LONG* target);
LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value);
// Returns the value found before the call; the exchange took place exactly when that equals
// comparand. RegCompareExchange32 passes this result on.
LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
// The code is kept per thread and later calls may overwrite it, so read it straight after the
// failure.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// Time.
void WINAPI Sleep(DWORD milliseconds);
// Wraps to 0 after about 49.7 days. Unsigned subtraction still gives the elapsed time: 0x00000010
// - 0xFFFFFFF0 = 0x20, or 32 ms.
DWORD WINAPI GetTickCount();
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Memory.
HANDLE WINAPI LocalAlloc(UINT flags, UINT_PTR bytes);
// Returns null on success and the handle itself on failure.
HANDLE WINAPI LocalFree(HANDLE memory);

// Threads.
int WINAPI CeGetThreadPriority(HANDLE thread);
BOOL WINAPI CeSetThreadPriority(HANDLE thread, int priority);

// Storage manager.
HANDLE WINAPI FindFirstStore(STOREINFO* info);
BOOL WINAPI FindNextStore(HANDLE search, STOREINFO* info);
BOOL WINAPI FindCloseStore(HANDLE search);
HANDLE WINAPI OpenStore(LPCWSTR device_name);
HANDLE WINAPI OpenPartition(HANDLE store, LPCWSTR partition_name);
BOOL WINAPI GetPartitionInfo(HANDLE partition, PARTINFO* info);
BOOL WINAPI SetPartitionAttributes(HANDLE partition, DWORD attributes);

// Power.
void WINAPI GwesPowerOffSystem();
void WINAPI SetCleanRebootFlag();

// Display.
HDC WINAPI GetDC(HANDLE window);
// Pairs with GetDC and takes the same window.
int WINAPI ReleaseDC(HANDLE window, HDC dc);
int WINAPI ExtEscape(HDC dc, int escape, int in_size, const char* in, int out_size, char* out);

// Kernel debug output (printf-style format in wide characters).
void NKDbgPrintfW(LPCWSTR format, ...);

}  // extern "C"

// The calling thread, as CE names it: a pseudo-handle that every thread
// call takes for the caller itself. CE's core library has no such export.
constexpr DWORD_PTR kCurrentThreadPseudoHandle = 65;
inline HANDLE GetCurrentThread() {
  return reinterpret_cast<HANDLE>(kCurrentThreadPseudoHandle);
}

// The event calls of the core library are inline wrappers of EventModify.
inline BOOL SetEvent(HANDLE event) {
  // An auto-reset event lets one waiter through and clears itself; a manual-reset event stays
  // signalled until ResetEvent.
  return EventModify(event, EVENT_SET);
}
inline BOOL ResetEvent(HANDLE event) {
  return EventModify(event, EVENT_RESET);
}
inline BOOL PulseEvent(HANDLE event) {
  // Wakes only threads already waiting; one that starts to wait just afterwards misses the pulse.
  return EventModify(event, EVENT_PULSE);
}
