// The host loader, as a client of Kestra_App.dll sees it: the CE calls that
// load the library into the process, resolve its exports by name or by
// ordinal, and release it again.
//
//   HMODULE m = LoadLibraryW(u"Kestra_App.dll");     // entry runs with reason 1
//   auto f = GetProcAddressW(m, u"GetModuleVersion");
//   auto g = GetProcAddressW(m, reinterpret_cast<LPCWSTR>(235));  // by ordinal
//   FreeLibrary(m);                                   // entry runs with reason 0
#pragma once

#include "platform/ce_types.h"

extern "C" {

// Loads "Kestra_App.dll" (also given as "Kestra_App", with or without a CE
// directory in front, in any letter case) and returns its module handle.
// The first load of the process runs the library's entry with reason 1;
// further loads only count. Any other name fails with ERROR_MOD_NOT_FOUND.
HMODULE WINAPI LoadLibraryW(LPCWSTR name);

// Releases one load; the last one runs the entry with reason 0 and unloads
// the library: a later load starts it anew, with all its state as on its
// first load. FALSE with ERROR_INVALID_HANDLE for a handle not loaded.
BOOL WINAPI FreeLibrary(HMODULE module);

// The address of an export, by name, or by ordinal when the name pointer is
// a number of at most 0xFFFF. Only the library's exports resolve: any other
// name or ordinal gives null with ERROR_PROC_NOT_FOUND.
FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR name);

}  // extern "C"

namespace sim::os {

constexpr DWORD kErrorModNotFound = 126;   // ERROR_MOD_NOT_FOUND
constexpr DWORD kErrorProcNotFound = 127;  // ERROR_PROC_NOT_FOUND

}  // namespace sim::os
