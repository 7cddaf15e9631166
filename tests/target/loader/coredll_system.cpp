// Synchronisation, time, memory, threads and their priorities, debug output,
// the C library functions and the display calls: the desktop's own.
#include <cstdarg>
#include <cstdio>

#include "standin.h"

namespace {

// CE's EventModify functions.
constexpr DWORD kEventPulse = 1;
constexpr DWORD kEventReset = 2;
constexpr DWORD kEventSet = 3;

}  // namespace

// A name already in use gives a handle to the existing mutex and leaves ERROR_ALREADY_EXISTS as
// the last error; nothing runs after the desktop call that could overwrite it.
STANDIN_CALL(HANDLE)
StandIn_CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCWSTR name) {
  return CreateMutexW(security, initial_owner, name);
}

STANDIN_CALL(BOOL) StandIn_ReleaseMutex(HANDLE mutex) {
  return ReleaseMutex(mutex);
}

STANDIN_CALL(HANDLE)
StandIn_CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                     LPCWSTR name) {
  return CreateEventW(security, manual_reset, initial_state, name);
}

// SetEvent, ResetEvent and PulseEvent are one kernel call on CE.
STANDIN_CALL(BOOL) StandIn_EventModify(HANDLE event, DWORD function) {
  switch (function) {
    case kEventPulse:
      return PulseEvent(event);
    case kEventReset:
      return ResetEvent(event);
    case kEventSet:
      return SetEvent(event);
    default:
      // An unknown function code touches no event and fails the way the desktop calls do, with
      // FALSE and a last error.
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

STANDIN_CALL(DWORD) StandIn_WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForSingleObject(handle, milliseconds);
}

STANDIN_CALL(LONG) StandIn_InterlockedIncrement(volatile LONG* target) {
  return InterlockedIncrement(target);
}

STANDIN_CALL(LONG) StandIn_InterlockedDecrement(volatile LONG* target) {
  return InterlockedDecrement(target);
}

STANDIN_CALL(LONG) StandIn_InterlockedExchange(volatile LONG* target, LONG value) {
  return InterlockedExchange(target, value);
}

// Returns the value found before the call, so the exchange took place exactly when the result
// equals comparand. The new value comes before the expected one.
STANDIN_CALL(LONG)
StandIn_InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  return InterlockedCompareExchange(target, exchange, comparand);
}

// Reads the calling thread's desktop error slot, the same one the forwarded calls and the refusals
// in this file set.
STANDIN_CALL(DWORD) StandIn_GetLastError() {
  return GetLastError();
}

STANDIN_CALL(void) StandIn_SetLastError(DWORD error) {
  SetLastError(error);
}

STANDIN_CALL(void) StandIn_Sleep(DWORD milliseconds) {
  Sleep(milliseconds);
}

STANDIN_CALL(DWORD) StandIn_GetTickCount() {
  return GetTickCount();
}

STANDIN_CALL(BOOL) StandIn_QueryPerformanceCounter(LARGE_INTEGER* count) {
  return QueryPerformanceCounter(count);
}

STANDIN_CALL(BOOL) StandIn_QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  return QueryPerformanceFrequency(frequency);
}

STANDIN_CALL(HLOCAL) StandIn_LocalAlloc(UINT flags, SIZE_T bytes) {
  return LocalAlloc(flags, bytes);
}

// Null means the memory was freed; on failure the handle itself comes back.
STANDIN_CALL(HLOCAL) StandIn_LocalFree(HLOCAL memory) {
  return LocalFree(memory);
}

namespace {

// CE's pseudo-handle of the calling thread, which CE's callers pass without
// asking the core library for it; the desktop's is another value.
constexpr ULONG_PTR kCeCurrentThread = 65;

HANDLE DesktopThread(HANDLE thread) {
  return reinterpret_cast<ULONG_PTR>(thread) == kCeCurrentThread ? GetCurrentThread() : thread;
}

// CE has 256 thread priorities, 0 the highest; its eight application levels
// 248 to 255 are the desktop's levels from time-critical down to idle, and
// every priority above them is time-critical here.
constexpr int kCeLevels = 248;
// Indexed by CE priority minus 248 and kept in descending order, which the search in
// StandIn_CeGetThreadPriority relies on. 253 and 254 share THREAD_PRIORITY_LOWEST, so a thread set
// to 254 reads back as 253.
constexpr int kDesktopLevels[8] = {
    THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_ABOVE_NORMAL,
    THREAD_PRIORITY_NORMAL,        THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST,
    THREAD_PRIORITY_LOWEST,        THREAD_PRIORITY_IDLE,
};

}  // namespace

STANDIN_CALL(int) StandIn_CeGetThreadPriority(HANDLE thread) {
  const int level = GetThreadPriority(DesktopThread(thread));
  if (level == THREAD_PRIORITY_ERROR_RETURN) return THREAD_PRIORITY_ERROR_RETURN;
  for (int i = 0; i < 8; ++i) {
    if (kDesktopLevels[i] <= level) return kCeLevels + i;
  }
  return kCeLevels + 7;
}

STANDIN_CALL(BOOL) StandIn_CeSetThreadPriority(HANDLE thread, int priority) {
  if (priority < 0 || priority > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int level =
      priority < kCeLevels ? THREAD_PRIORITY_TIME_CRITICAL : kDesktopLevels[priority - kCeLevels];
  return SetThreadPriority(DesktopThread(thread), level);
}

// The display: user32 and gdi32 are loaded only when a caller draws.
STANDIN_CALL(HDC) StandIn_GetDC(HWND window) {
  // The static keeps the first call's lookup for the life of the process, a null result included,
  // so a failed lookup is not retried.
  static const auto get_dc = LateBound<HDC(WINAPI*)(HWND)>(L"user32.dll", "GetDC");
  return get_dc != nullptr ? get_dc(window) : nullptr;
}

STANDIN_CALL(int) StandIn_ReleaseDC(HWND window, HDC dc) {
  static const auto release_dc = LateBound<int(WINAPI*)(HWND, HDC)>(L"user32.dll", "ReleaseDC");
  return release_dc != nullptr ? release_dc(window, dc) : 0;
}

STANDIN_CALL(int)
StandIn_ExtEscape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out) {
  static const auto ext_escape =
      LateBound<int(WINAPI*)(HDC, int, int, LPCSTR, int, LPSTR)>(L"gdi32.dll", "ExtEscape");
  // 0 is also ExtEscape's answer for an escape the driver does not implement, so callers need no
  // separate case for a missing function.
  return ext_escape != nullptr ? ext_escape(dc, escape, in_size, in, out_size, out) : 0;
}

// The kernel's debug output: a wide printf format, to the debugger.
extern "C" void StandIn_NKDbgPrintfW(LPCWSTR format, ...) {
  wchar_t line[512];
  va_list args;
  va_start(args, format);
  // At most 511 characters are written; longer text is cut, and text that fills the count gets no
  // terminator from this call.
  _vsnwprintf(line, sizeof line / sizeof line[0] - 1, format, args);
  va_end(args);
  // Ends a line that was cut or filled the count; a shorter one already ends at its own
  // terminator.
  line[sizeof line / sizeof line[0] - 1] = 0;
  OutputDebugStringW(line);
}

// The C library functions CE's core library carries.
extern "C" void* StandIn_memset(void* destination, int value, size_t size) {
  return std::memset(destination, value, size);
}

extern "C" void* StandIn_memcpy(void* destination, const void* source, size_t size) {
  return std::memcpy(destination, source, size);
}

// Unlike memcpy, the two ranges may overlap.
extern "C" void* StandIn_memmove(void* destination, const void* source, size_t size) {
  return std::memmove(destination, source, size);
}

extern "C" int StandIn_memcmp(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size);
}
