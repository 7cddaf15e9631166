// What the loader test's parts share: the check counter and typed access to
// the exports of a loaded module.
#pragma once

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
#else
#include "arm/win32_shim.h"
#endif

#include <cstring>

namespace loader_test {

// Counts a check and prints a line for a failed one.
bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The failures so far; the summary line, and the program's exit status.
int Failures();
int Report();

// An export by name, as a function of type F (null when absent).
template <class F>
F Export(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  F f = nullptr;
  static_assert(sizeof f == sizeof proc);
  std::memcpy(&f, &proc, sizeof f);
  return f;
}

// The checks of the exports table against a loaded Kestra_App.dll.
void CheckExports(HMODULE dll, DWORD image_size);

// The calls of the exports whose results the stand-ins can give: with the
// stand-in bridge, and in a process whose bridge is absent.
void CheckCallsWithBridge(HMODULE dll);
void CheckCallsWithoutBridge(HMODULE dll);

// The stand-in bridge's count of live mappings, asked through the stand-in
// core library itself; -1 when it cannot be asked.
int LiveMappings();

}  // namespace loader_test
