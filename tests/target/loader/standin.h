// What the stand-in DLLs share: the Windows headers of the cross compiler
// (these stand in for the platform; the library itself never sees them), the
// export convention, and the stand-in of the CE-only calls.
#pragma once

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <windows.h>
#else
// The ARM loader test: the same stand-ins over Linux (arm/win32_shim.h).
#include "arm/win32_shim.h"
#endif

#include <cstring>

// Each platform call is StandIn_<name>, bound to its export name by the
// stand-in's module-definition file made from the library's import list.
#define STANDIN_CALL(result) extern "C" result WINAPI

// A call of the module's platform that a desktop system has no counterpart
// for: it fails cleanly, with its failure result and ERROR_NOT_SUPPORTED.
// bytes is the call's stdcall argument size, as the platform declares it.
#define STANDIN_FAILS(name, bytes, failure)                               \
  extern "C" DWORD_PTR WINAPI StandIn_##name(STANDIN_ARGUMENTS_##bytes) { \
    SetLastError(ERROR_NOT_SUPPORTED);                                    \
    return static_cast<DWORD_PTR>(failure);                               \
  }

#define STANDIN_ARGUMENTS_0 void
#define STANDIN_ARGUMENTS_4 DWORD_PTR
#define STANDIN_ARGUMENTS_8 STANDIN_ARGUMENTS_4, DWORD_PTR
#define STANDIN_ARGUMENTS_12 STANDIN_ARGUMENTS_8, DWORD_PTR
#define STANDIN_ARGUMENTS_16 STANDIN_ARGUMENTS_12, DWORD_PTR
#define STANDIN_ARGUMENTS_20 STANDIN_ARGUMENTS_16, DWORD_PTR
#define STANDIN_ARGUMENTS_24 STANDIN_ARGUMENTS_20, DWORD_PTR
#define STANDIN_ARGUMENTS_28 STANDIN_ARGUMENTS_24, DWORD_PTR
#define STANDIN_ARGUMENTS_32 STANDIN_ARGUMENTS_28, DWORD_PTR

// A function of a system DLL looked up at its first call, so that the DLL is
// loaded only by the callers that need it.
template <class Function>
Function LateBound(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryW(dll);
  FARPROC proc = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Function f = nullptr;
  static_assert(sizeof f == sizeof proc);
  std::memcpy(&f, &proc, sizeof f);
  return f;
}
