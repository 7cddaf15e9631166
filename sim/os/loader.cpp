// The host loader: plays the CE loader for Kestra_App.dll. The library is
// libKestra_App.so next to this platform library; loading it runs its entry
// as the CE loader does, and its exports resolve by the names and ordinals of
// the exports table, the same table the target's module-definition file is
// made from.
#include "os/loader_api.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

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

// A range of the library's image that a load gives fresh contents: its
// writable data past the part made read-only after relocation, with the
// bytes it held when the image was first loaded.
struct DataRange {
  std::uint8_t* start = nullptr;
  std::size_t size = 0;
  std::uint8_t* saved = nullptr;
};
constexpr int kMaxDataRanges = 4;
constexpr std::size_t kMaxPath = 4096;
// Room in the loader itself for the first data of the image (the library's
// globals take about a page); more is allocated.
constexpr std::size_t kKeptDataRoom = 4096;

struct Loader {
  std::mutex lock;
  void* library = nullptr;  // dlopen handle, kept once loaded
  Entry entry = nullptr;
  std::uintptr_t image_start = 0;  // [start, end): the library's own image
  std::uintptr_t image_end = 0;
  DataRange data[kMaxDataRanges];
  int data_ranges = 0;
  unsigned loads = 0;
  alignas(8) std::uint8_t kept[kKeptDataRoom] = {};
  std::size_t kept_used = 0;
};

// Constant-initialised and trivially destroyed: it needs no guard, no
// allocation and no clean-up, and stays usable until the process ends. A
// new process touches only the parts it uses.
constinit Loader g_loader;
static_assert(std::is_trivially_destructible_v<Loader>);

Loader& L() {
  return g_loader;
}

// Finds the image's extent and its writable data in the program headers of
// the loaded object at base.
int OnObject(dl_phdr_info* info, std::size_t, void* arg) {
  Loader& l = *static_cast<Loader*>(arg);
  if (info->dlpi_addr != l.image_start) return 0;
  std::uintptr_t relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_GNU_RELRO) relro_end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
  }
  std::uintptr_t end = l.image_start;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    std::uintptr_t first = info->dlpi_addr + ph.p_vaddr;
    const std::uintptr_t last = first + ph.p_memsz;
    if (last > end) end = last;
    if ((ph.p_flags & PF_W) == 0 || l.data_ranges == kMaxDataRanges) continue;
    if (first < relro_end) first = relro_end;
    if (first >= last) continue;
    DataRange& r = l.data[l.data_ranges++];
    r.start = reinterpret_cast<std::uint8_t*>(first);
    r.size = last - first;
  }
  l.image_end = end;
  return 1;
}

// Copies with plain loads and stores, word by word: the data holds the
// library's globals side by side with the sanitizer's guard zones between
// them, which no checked copy may touch.
__attribute__((no_sanitize("address"))) void CopyBytes(std::uint8_t* to, const std::uint8_t* from,
                                                       std::size_t size) {
  const std::size_t words = size / sizeof(std::uint64_t);
  volatile std::uint64_t* out = reinterpret_cast<std::uint64_t*>(to);
  const volatile std::uint64_t* in = reinterpret_cast<const std::uint64_t*>(from);
  for (std::size_t i = 0; i < words; ++i) out[i] = in[i];
  for (std::size_t i = words * sizeof(std::uint64_t); i < size; ++i) {
    static_cast<volatile std::uint8_t*>(to)[i] = static_cast<const volatile std::uint8_t*>(from)[i];
  }
}

// How many objects the process's loader has loaded so far: an open that
// loads nothing new found the library held already (a program linked with
// it), without a look at the file.
int OnFirstObject(dl_phdr_info* info, std::size_t, void* adds) {
  *static_cast<unsigned long long*>(adds) = info->dlpi_adds;
  return 1;
}

unsigned long long ObjectsLoaded() {
  unsigned long long adds = 0;
  dl_iterate_phdr(OnFirstObject, &adds);
  return adds;
}

// libKestra_App.so is looked for in the folder of this platform library, so
// that a build tree runs without any search path set. The path is found when
// this platform library is loaded, from the loader's records: a process
// forked from another has it already. Empty when it would be too long for a
// path.
struct LibraryFile {
  char path[kMaxPath];
};

LibraryFile FindLibraryFile() {
  LibraryFile f{};
  dl_find_object self{};
  const char* name = "";
  if (_dl_find_object(reinterpret_cast<void*>(&LoadLibraryW), &self) == 0 &&
      self.dlfo_link_map != nullptr && self.dlfo_link_map->l_name != nullptr) {
    name = self.dlfo_link_map->l_name;
  }
  std::size_t folder = 0;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    if (name[i] == '/') folder = i + 1;
  }
  if (folder + sizeof kLibraryFile > sizeof f.path) return f;
  std::memcpy(f.path, name, folder);
  std::memcpy(f.path + folder, kLibraryFile, sizeof kLibraryFile);
  return f;
}

const LibraryFile g_library_file = FindLibraryFile();

// Learns the image of a library just opened and, when the open loaded it,
// keeps its first data. An image the process held already (a program linked
// with the library) has other users, whose state its data is: it is left as
// it is.
bool Learn(Loader& l, void* library, bool loaded) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  l.image_start = map->l_addr;
  l.data_ranges = 0;
  l.kept_used = 0;
  if (dl_iterate_phdr(OnObject, &l) == 0) return false;
  if (!loaded) l.data_ranges = 0;
  for (int i = 0; i < l.data_ranges; ++i) {
    DataRange& r = l.data[i];
    const std::size_t room = (r.size + 7) / 8 * 8;
    if (room <= sizeof l.kept - l.kept_used) {
      r.saved = l.kept + l.kept_used;
      l.kept_used += room;
    } else {
      r.saved = new std::uint8_t[r.size];
    }
    CopyBytes(r.saved, r.start, r.size);
  }
  return true;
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

// The image stays in the process once loaded: a load after the last
// FreeLibrary gives its data the contents of the first load back, so the
// library starts anew as from a fresh image, and runs its entry again.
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
  if (l.library == nullptr) {
    const char* path = g_library_file.path;
    void* library = nullptr;
    bool loaded = false;
    if (path[0] != 0) {
      const unsigned long long before = ObjectsLoaded();
      library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      loaded = ObjectsLoaded() != before;
    }
    if (library == nullptr) {
      SetLastError(kErrorModNotFound);
      return nullptr;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(library, kEntryName));
    if (entry == nullptr || !Learn(l, library, loaded)) {
      dlclose(library);
      SetLastError(entry == nullptr ? ERROR_INVALID_FUNCTION : kErrorModNotFound);
      return nullptr;
    }
    l.library = library;
    l.entry = entry;
  } else {
    for (int i = 0; i < l.data_ranges; ++i) {
      CopyBytes(l.data[i].start, l.data[i].saved, l.data[i].size);
    }
  }
  l.loads = 1;
  // The entry never fails the load; its result is not a reason to refuse.
  l.entry(static_cast<HINSTANCE>(l.library), DLL_PROCESS_ATTACH, nullptr);
  return static_cast<HMODULE>(l.library);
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
  l.entry(static_cast<HINSTANCE>(l.library), DLL_PROCESS_DETACH, nullptr);
  return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR name) {
  using namespace sim::os;
  void* library = nullptr;
  std::uintptr_t image_start = 0, image_end = 0;
  {
    Loader& l = L();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.loads > 0) library = l.library;
    image_start = l.image_start;
    image_end = l.image_end;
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
  const auto address = reinterpret_cast<std::uintptr_t>(dlsym(library, e->name));
  // dlsym also searches the libraries the library depends on; only a symbol
  // of the library's own image is one of its exports.
  if (address < image_start || address >= image_end) return NotFound(kErrorProcNotFound);
  return reinterpret_cast<FARPROC>(address);
}
