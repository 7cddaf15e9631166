// Loads the 32-bit Kestra_App.dll with the platform's loader, beside stand-in
// COREDLL.dll and I2CSDK.dll, as a module application does: at its preferred
// base, relocated (the preferred base taken by the test first), and in a
// process without the kernel bridge. Each time it resolves every export by
// name and by ordinal, calls what the stand-ins can answer, and unloads the
// library again. Prints one line per failed check and a summary; exits 0 only
// when every check passed.
//
// Usage: kestra_loader_test   (from the folder that holds the three DLLs)
#include <cstdio>

#include "bridge_device.h"
#include "loader_test.h"

namespace loader_test {
namespace {

constexpr wchar_t kLibrary[] = L"Kestra_App.dll";

// The preferred base and size of the image, from the file's headers.
bool ReadImageLayout(DWORD* base, DWORD* size) {
  HANDLE file =
      CreateFileW(kLibrary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BYTE headers[4096];
  DWORD read = 0;
  const BOOL ok = ReadFile(file, headers, sizeof headers, &read, nullptr);
  CloseHandle(file);
  if (!ok || read < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(headers);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > read) {
    return false;
  }
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(headers + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  *base = nt->OptionalHeader.ImageBase;
  *size = nt->OptionalHeader.SizeOfImage;
  return true;
}

// The entry runs for a new thread of the process (thread attach and
// detach) and must change nothing.
DWORD WINAPI Idle(LPVOID) {
  return 0;
}

void CheckThreadAttach() {
  const int before = LiveMappings();
  HANDLE thread = CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr);
  if (!Check(thread != nullptr, "cannot start a thread")) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  Check(LiveMappings() == before, "a thread's attach and detach changed the mappings");
}

enum class Bridge { kPresent, kAbsent };

// One load of the library: at the given place, with or without the bridge.
void LoadRunUnload(const char* what, DWORD preferred, DWORD image_size, bool relocated,
                   Bridge bridge) {
  std::printf("%s\n", what);
  const int failures = Failures();
  HMODULE dll = LoadLibraryW(kLibrary);
  if (!Check(dll != nullptr, "LoadLibraryW(Kestra_App.dll) failed: error %lu", GetLastError())) {
    return;
  }
  const DWORD base = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(dll));
  if (relocated) {
    Check(base != preferred, "loaded at its preferred base %#lx although it was taken", preferred);
  } else {
    Check(base == preferred, "loaded at %#lx, not at its preferred base %#lx", base, preferred);
  }
  // The entry ran at load: the five register blocks are mapped, or none
  // without the bridge.
  const int blocks = bridge == Bridge::kPresent ? 5 : 0;
  Check(LiveMappings() == blocks, "after the load %d mappings are live, not %d", LiveMappings(),
        blocks);
  CheckThreadAttach();
  CheckExports(dll, image_size);
  if (bridge == Bridge::kPresent) {
    CheckCallsWithBridge(dll);
  } else {
    CheckCallsWithoutBridge(dll);
  }
  Check(FreeLibrary(dll) != 0, "FreeLibrary failed");
  Check(GetModuleHandleW(kLibrary) == nullptr, "Kestra_App.dll is still loaded after FreeLibrary");
  // The entry ran at unload: every block unmapped with the size it was
  // mapped with.
  Check(LiveMappings() == 0, "after the unload %d mappings are still live", LiveMappings());
  std::printf("  %s\n", Failures() == failures ? "ok" : "FAILED");
}

}  // namespace

}  // namespace loader_test

int main() {
  using namespace loader_test;
  // A loader that cannot resolve an import must not show a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD preferred = 0;
  DWORD image_size = 0;
  if (!ReadImageLayout(&preferred, &image_size)) {
    std::printf("FAIL: cannot read the headers of Kestra_App.dll\n");
    return 1;
  }
  std::printf("Kestra_App.dll: preferred base %#lx, %lu bytes\n", preferred, image_size);

  LoadRunUnload("load at the preferred base", preferred, image_size, false, Bridge::kPresent);

  // The preferred base taken: the loader must place the image elsewhere and
  // apply its relocations.
  void* taken = VirtualAlloc(reinterpret_cast<void*>(static_cast<ULONG_PTR>(preferred)), image_size,
                             MEM_RESERVE, PAGE_NOACCESS);
  if (Check(taken != nullptr, "cannot reserve the preferred base %#lx", preferred)) {
    LoadRunUnload("load relocated", preferred, image_size, true, Bridge::kPresent);
    VirtualFree(taken, 0, MEM_RELEASE);
  }

  SetEnvironmentVariableW(standin::kNoBridgeVariable, L"1");
  LoadRunUnload("load without the kernel bridge", preferred, image_size, false, Bridge::kAbsent);
  SetEnvironmentVariableW(standin::kNoBridgeVariable, nullptr);

  return Report();
}
