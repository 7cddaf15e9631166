// What both loader tests (wine's loader and our own under qemu-arm) report
// through: the count of checks and failures, and the stand-in bridge's count
// of live mappings, asked through the stand-in core library as a client
// would.
#include <cstdarg>
#include <cstdio>

#include "bridge_device.h"
#include "loader_test.h"

namespace loader_test {
namespace {

int g_checks = 0;
int g_failures = 0;

}  // namespace

bool Check(bool ok, const char* format, ...) {
  ++g_checks;
  if (ok) return true;
  ++g_failures;
  std::printf("  FAIL: ");
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  return false;
}

// The stand-in core library is loaded by the library's import anyway; the
// test holds it for the whole run, so the bridge's state carries over from
// one load of the library to the next.
int LiveMappings() {
  static HMODULE coredll = LoadLibraryW(L"COREDLL.dll");
  if (coredll == nullptr) return -1;
  using Open = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  using Control = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  using Close = BOOL(WINAPI*)(HANDLE);
  static const auto open = Export<Open>(coredll, "CreateFileW");
  static const auto control = Export<Control>(coredll, "DeviceIoControl");
  static const auto close = Export<Close>(coredll, "CloseHandle");
  if (open == nullptr || control == nullptr || close == nullptr) return -1;
  // Asked also while the library's bridge is absent: the switch is the
  // process environment, read at each opening.
  wchar_t absent[4] = {};
  const bool switched = GetEnvironmentVariableW(standin::kNoBridgeVariable, absent, 4) != 0;
  if (switched) SetEnvironmentVariableW(standin::kNoBridgeVariable, nullptr);
  HANDLE bridge =
      open(L"OEM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (switched) SetEnvironmentVariableW(standin::kNoBridgeVariable, absent);
  if (bridge == INVALID_HANDLE_VALUE) return -1;
  DWORD live = 0;
  const BOOL ok = control(bridge, standin::kQueryLiveMappings, nullptr, 0, &live, sizeof live,
                          nullptr, nullptr);
  close(bridge);
  return ok ? static_cast<int>(live) : -1;
}

int Failures() {
  return g_failures;
}

int Report() {
  std::printf("loader test: %d checks, %d failed\n", g_checks, g_failures);
  std::fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace loader_test
