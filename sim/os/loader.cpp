// The host loader: plays the CE loader for Kestra_App.dll. The library is
// libKestra_App.so next to this platform library; loading it runs its entry
// as the CE loader does, and its exports resolve by the names and ordinals of
// the exports table, the same table the target's module-definition file is
// made from.
#include "os/loader_api.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/coredll.h"

namespace sim::os {
namespace {

struct Export {
  DWORD ordinal;
  const char* name;
};

// Every name the library exports with its ordinal: implementations, further
// names of an implementation, and data.
constexpr Export kExports[] = {
#define KX(ordinal, name, ret, params) {ordinal, #name},
#define KA(ordinal, alias, name) {ordinal, #alias},
#define KD(ordinal, name, type) {ordinal, #name},
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
};

constexpr char kLibraryFile[] = "libKestra_App.so";
constexpr char kEntryName[] = "KestraDllEntry";

using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

struct Loader {
  std::mutex lock;
  void* library = nullptr;           // dlopen handle while loaded
  const void* image_base = nullptr;  // where the library's image starts
  unsigned loads = 0;
};

Loader& L() {
  static Loader* l = new Loader;  // lives until the process ends
  return *l;
}

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
}

bool SameNameIgnoringCase(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  return *a == *b;
}

// The library's module name, with or without its extension, after an
// optional CE directory ("\Windows\Kestra_App.dll").
bool IsLibraryName(LPCWSTR name) {
  if (name == nullptr) return false;
  LPCWSTR base = name;
  for (LPCWSTR p = name; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/') base = p + 1;
  }
  return SameNameIgnoringCase(base, u"Kestra_App.dll") || SameNameIgnoringCase(base, u"Kestra_App");
}

// libKestra_App.so is looked for in the folder of the platform library
// itself, so that a build tree runs without any search path set.
std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadLibraryW), &info) == 0 ||
      info.dli_fname == nullptr) {
    return kLibraryFile;
  }
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return kLibraryFile;
  return path.substr(0, slash + 1) + kLibraryFile;
}

const void* ImageBase(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

const Export* FindByName(const char* name) {
  for (const Export& e : kExports) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

const Export* FindByOrdinal(DWORD ordinal) {
  for (const Export& e : kExports) {
    if (e.ordinal == ordinal) return &e;
  }
  return nullptr;
}

// An export name is ASCII; anything else names no export.
bool NarrowName(LPCWSTR name, char* out, std::size_t size) {
  std::size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i + 1 >= size || name[i] >= 0x80) return false;
    out[i] = static_cast<char>(name[i]);
  }
  out[i] = 0;
  return true;
}

FARPROC NotFound(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace
}  // namespace sim::os

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR name) {
  using namespace sim::os;
  if (!IsLibraryName(name)) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  Loader& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.loads > 0) {
    ++l.loads;
    return static_cast<HMODULE>(l.library);
  }
  void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  auto entry = reinterpret_cast<Entry>(dlsym(library, kEntryName));
  if (entry == nullptr) {
    dlclose(library);
    SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  l.library = library;
  l.image_base = ImageBase(reinterpret_cast<const void*>(entry));
  l.loads = 1;
  // The entry never fails the load; its result is not a reason to refuse.
  entry(static_cast<HINSTANCE>(library), DLL_PROCESS_ATTACH, nullptr);
  return static_cast<HMODULE>(library);
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  using namespace sim::os;
  Loader& l = L();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.loads == 0 || module == nullptr || module != l.library) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--l.loads > 0) return TRUE;
  if (auto entry = reinterpret_cast<Entry>(dlsym(l.library, kEntryName))) {
    entry(static_cast<HINSTANCE>(l.library), DLL_PROCESS_DETACH, nullptr);
  }
  dlclose(l.library);
  l.library = nullptr;
  l.image_base = nullptr;
  return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR name) {
  using namespace sim::os;
  void* library = nullptr;
  const void* image_base = nullptr;
  {
    Loader& l = L();
    std::lock_guard<std::mutex> guard(l.lock);
    library = l.library;
    image_base = l.image_base;
  }
  if (library == nullptr || module != library) return NotFound(ERROR_INVALID_HANDLE);
  if (name == nullptr) return NotFound(kErrorProcNotFound);
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  const Export* e = nullptr;
  if (value <= 0xFFFF) {
    e = FindByOrdinal(static_cast<DWORD>(value));
  } else {
    char narrow[128];
    if (NarrowName(name, narrow, sizeof narrow)) e = FindByName(narrow);
  }
  if (e == nullptr) return NotFound(kErrorProcNotFound);
  void* address = dlsym(library, e->name);
  // dlsym also searches the libraries the library depends on; only a symbol
  // of the library's own image is one of its exports.
  if (address == nullptr || ImageBase(address) != image_base) {
    return NotFound(kErrorProcNotFound);
  }
  return reinterpret_cast<FARPROC>(address);
}
