// The ARM loader test's PE loader (see pe_loader.h), and the module calls of
// win32_shim.h that reach loaded images: GetProcAddress, VirtualQuery and
// LoadLibraryW of a stand-in DLL.
#include "pe_loader.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace arm_loader {
namespace {

constexpr WORD kMachineThumb = 0x01C2;
constexpr DWORD kScnExecute = 0x20000000;
constexpr DWORD kScnWrite = 0x80000000;
constexpr WORD kRelocAbsolute = 0;
constexpr WORD kRelocHighLow = 3;
constexpr DWORD kOrdinalFlag = 0x80000000;

std::vector<Image*> g_images;

template <class T>
T* At(const Image& image, DWORD rva) {
  return reinterpret_cast<T*>(image.base + rva);
}

const IMAGE_NT_HEADERS32* Headers(const unsigned char* start) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(start);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(start + dos->e_lfanew);
}

const IMAGE_SECTION_HEADER* Sections(const IMAGE_NT_HEADERS32* nt) {
  return reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const unsigned char*>(&nt->OptionalHeader) +
      nt->FileHeader.SizeOfOptionalHeader);
}

bool SameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(*a) != fold(*b)) return false;
  }
  return *a == *b;
}

// An import no stand-in exports: the loader binds it here, as a loader that
// resolves lazily would fail the call.
[[noreturn]] void Unbound() {
  std::fprintf(stderr, "FAIL: the library called an import no stand-in exports\n");
  std::abort();
}

void* Bind(const char* dll, const char* name, int ordinal) {
  for (const Binding& b : Bindings()) {
    if (!SameName(b.dll, dll)) continue;
    if (name != nullptr ? std::strcmp(b.name, name) == 0 : b.ordinal != 0 && b.ordinal == ordinal) {
      return b.function;
    }
  }
  return nullptr;
}

void Relocate(Image* image, std::uint32_t delta) {
  const IMAGE_DATA_DIRECTORY& dir = Headers(image->base)->OptionalHeader.DataDirectory[5];
  for (DWORD done = 0; done + 8 <= dir.Size;) {
    const DWORD page = *At<DWORD>(*image, dir.VirtualAddress + done);
    const DWORD block = *At<DWORD>(*image, dir.VirtualAddress + done + 4);
    if (block < 8) {
      image->problems.push_back("a base relocation block is damaged");
      return;
    }
    for (DWORD e = 8; e + 2 <= block; e += 2) {
      const WORD entry = *At<WORD>(*image, dir.VirtualAddress + done + e);
      const WORD kind = entry >> 12;
      if (kind == kRelocAbsolute) continue;
      if (kind != kRelocHighLow) {
        image->problems.push_back("base relocation of kind " + std::to_string(kind));
        continue;
      }
      std::uint32_t* word = At<std::uint32_t>(*image, page + (entry & 0xFFF));
      std::uint32_t value;
      std::memcpy(&value, word, 4);
      value += delta;
      std::memcpy(word, &value, 4);
    }
    done += block;
  }
}

void BindImports(Image* image) {
  const IMAGE_DATA_DIRECTORY& dir = Headers(image->base)->OptionalHeader.DataDirectory[1];
  for (DWORD d = dir.VirtualAddress; dir.VirtualAddress != 0; d += 20) {
    const DWORD* descriptor = At<DWORD>(*image, d);
    if (descriptor[3] == 0 && descriptor[4] == 0) break;
    const char* dll = At<const char>(*image, descriptor[3]);
    const DWORD lookup = descriptor[0] != 0 ? descriptor[0] : descriptor[4];
    for (DWORD i = 0;; ++i) {
      const DWORD entry = *At<DWORD>(*image, lookup + i * 4);
      if (entry == 0) break;
      const bool by_ordinal = (entry & kOrdinalFlag) != 0;
      const char* name = by_ordinal ? nullptr : At<const char>(*image, entry + 2);
      void* function = Bind(dll, name, by_ordinal ? static_cast<int>(entry & 0xFFFF) : 0);
      if (function == nullptr) {
        image->problems.push_back(
            std::string("no stand-in for ") + dll + " " +
            (by_ordinal ? "ordinal " + std::to_string(entry & 0xFFFF) : name));
        function = reinterpret_cast<void*>(&Unbound);
      }
      *At<void*>(*image, descriptor[4] + i * 4) = function;
    }
  }
}

int Protection(DWORD characteristics) {
  if ((characteristics & kScnExecute) != 0) return PROT_READ | PROT_EXEC;
  if ((characteristics & kScnWrite) != 0) return PROT_READ | PROT_WRITE;
  return PROT_READ;
}

}  // namespace

bool ReadImage(const char* path, Image* image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  image->file.assign(std::istreambuf_iterator<char>(in), {});
  if (image->file.size() < 0x40) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image->file.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > image->file.size()) {
    return false;
  }
  const IMAGE_NT_HEADERS32* nt = Headers(image->file.data());
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->FileHeader.Machine != kMachineThumb) return false;
  image->preferred = nt->OptionalHeader.ImageBase;
  image->size = nt->OptionalHeader.SizeOfImage;
  image->entry = nt->OptionalHeader.AddressOfEntryPoint;
  return true;
}

bool Map(Image* image, bool at_preferred) {
  image->problems.clear();
  void* want = at_preferred ? reinterpret_cast<void*>(image->preferred) : nullptr;
  void* base = mmap(want, image->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  if (at_preferred && base != want) {
    munmap(base, image->size);
    return false;
  }
  image->base = static_cast<unsigned char*>(base);
  const IMAGE_NT_HEADERS32* file_nt = Headers(image->file.data());
  std::memcpy(image->base, image->file.data(), file_nt->OptionalHeader.SizeOfHeaders);
  const IMAGE_SECTION_HEADER* s = Sections(file_nt);
  for (WORD i = 0; i < file_nt->FileHeader.NumberOfSections; ++i) {
    const DWORD bytes = s[i].SizeOfRawData < s[i].VirtualSize || s[i].VirtualSize == 0
                            ? s[i].SizeOfRawData
                            : s[i].VirtualSize;
    if (s[i].PointerToRawData + bytes > image->file.size()) return false;
    std::memcpy(image->base + s[i].VirtualAddress, image->file.data() + s[i].PointerToRawData,
                bytes);
  }
  Relocate(image,
           static_cast<std::uint32_t>(reinterpret_cast<uintptr_t>(image->base)) - image->preferred);
  BindImports(image);
  mprotect(image->base, file_nt->OptionalHeader.SizeOfHeaders, PROT_READ);
  for (WORD i = 0; i < file_nt->FileHeader.NumberOfSections; ++i) {
    const DWORD size = (s[i].VirtualSize + 0xFFF) & ~0xFFFu;
    mprotect(image->base + s[i].VirtualAddress, size, Protection(s[i].Characteristics));
  }
  __builtin___clear_cache(reinterpret_cast<char*>(image->base),
                          reinterpret_cast<char*>(image->base + image->size));
  g_images.push_back(image);
  return true;
}

void Unmap(Image* image) {
  for (auto it = g_images.begin(); it != g_images.end(); ++it) {
    if (*it == image) {
      g_images.erase(it);
      break;
    }
  }
  munmap(image->base, image->size);
  image->base = nullptr;
}

std::uint32_t SymbolRva(const Image& image, const std::string& name) {
  const IMAGE_NT_HEADERS32* nt = Headers(image.file.data());
  const DWORD table = nt->FileHeader.PointerToSymbolTable;
  const DWORD count = nt->FileHeader.NumberOfSymbols;
  if (table == 0 || table + count * 18ull > image.file.size()) return 0;
  const unsigned char* symbols = image.file.data() + table;
  const char* strings = reinterpret_cast<const char*>(symbols + count * 18);
  const IMAGE_SECTION_HEADER* sections = Sections(nt);
  for (DWORD i = 0; i < count; i += 1 + symbols[i * 18 + 17]) {
    const unsigned char* s = symbols + i * 18;
    DWORD zero;
    DWORD offset;
    std::memcpy(&zero, s, 4);
    std::memcpy(&offset, s + 4, 4);
    const std::string symbol = zero == 0
                                   ? std::string(strings + offset)
                                   : std::string(reinterpret_cast<const char*>(s),
                                                 strnlen(reinterpret_cast<const char*>(s), 8));
    short section;
    DWORD value;
    std::memcpy(&section, s + 12, 2);
    std::memcpy(&value, s + 8, 4);
    if (symbol == name && section > 0 && section <= nt->FileHeader.NumberOfSections) {
      return sections[section - 1].VirtualAddress + value;
    }
  }
  return 0;
}

namespace {
struct EntryCall {
  BOOL (*entry)(HINSTANCE, DWORD, LPVOID);
  HINSTANCE instance;
  DWORD reason;
  BOOL result;
};
void RunEntry(void* argument) {
  auto* call = static_cast<EntryCall*>(argument);
  call->result = call->entry(call->instance, call->reason, nullptr);
}
}  // namespace

BOOL CallEntry(const Image& image, DWORD reason, bool stack_off_eight) {
  EntryCall call{reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(image.base + image.entry),
                 image.base, reason, FALSE};
  if (stack_off_eight) {
    CallWithStackOffEight(RunEntry, &call);
  } else {
    RunEntry(&call);
  }
  return call.result;
}

}  // namespace arm_loader

using namespace arm_loader;

// The stack pointer the last call through CallWithStackOffEight began with.
extern "C" std::uint32_t kestra_stack_off_eight_sp;
std::uint32_t kestra_stack_off_eight_sp = 0;

asm(R"(
  .text
  .syntax unified
  .arm
  .globl kestra_call_off_eight
  .type kestra_call_off_eight, %function
kestra_call_off_eight:
  push {r4, lr}
  mov r4, sp
  sub sp, sp, #4
  ldr r2, =kestra_stack_off_eight_sp
  str sp, [r2]
  mov ip, r0
  mov r0, r1
  blx ip
  mov sp, r4
  pop {r4, pc}
  .ltorg
  .size kestra_call_off_eight, . - kestra_call_off_eight
)");
extern "C" void kestra_call_off_eight(void (*fn)(void*), void* argument);

void arm_loader::CallWithStackOffEight(void (*fn)(void*), void* argument) {
  kestra_call_off_eight(fn, argument);
}

namespace {

// A stand-in DLL as a module of its own: its handle is its binding list's
// DLL name.
const char* StandInModule(LPCWSTR name) {
  std::string narrow;
  for (; name != nullptr && *name != 0; ++name) narrow.push_back(static_cast<char>(*name));
  for (const arm_loader::Binding& b : arm_loader::Bindings()) {
    if (SameName(b.dll, narrow.c_str())) return b.dll;
  }
  return nullptr;
}

const Image* LoadedImage(HMODULE module) {
  for (const Image* image : arm_loader::g_images) {
    if (image->base == module) return image;
  }
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  const char* dll = StandInModule(name);
  if (dll == nullptr) SetLastError(ERROR_FILE_NOT_FOUND);
  return const_cast<char*>(dll);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  const bool by_ordinal = reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF;
  const int ordinal = by_ordinal ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
  const Image* image = LoadedImage(module);
  if (image == nullptr) {
    for (const arm_loader::Binding& b : arm_loader::Bindings()) {
      if (b.dll == module &&
          (by_ordinal ? b.ordinal == ordinal && ordinal != 0 : std::strcmp(b.name, name) == 0)) {
        return reinterpret_cast<FARPROC>(b.function);
      }
    }
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& dir = Headers(image->base)->OptionalHeader.DataDirectory[0];
  if (dir.VirtualAddress == 0) return nullptr;
  const DWORD* e = arm_loader::At<DWORD>(*image, dir.VirtualAddress);
  const DWORD ordinal_base = e[4];
  const DWORD functions = e[5];
  const DWORD names = e[6];
  const DWORD* addresses = arm_loader::At<DWORD>(*image, e[7]);
  const DWORD* name_table = arm_loader::At<DWORD>(*image, e[8]);
  const WORD* ordinals = arm_loader::At<WORD>(*image, e[9]);
  DWORD slot = functions;
  if (by_ordinal) {
    if (static_cast<DWORD>(ordinal) >= ordinal_base) slot = ordinal - ordinal_base;
  } else {
    for (DWORD i = 0; i < names; ++i) {
      if (std::strcmp(arm_loader::At<const char>(*image, name_table[i]), name) == 0) {
        slot = ordinals[i];
        break;
      }
    }
  }
  if (slot >= functions || addresses[slot] == 0) return nullptr;
  return reinterpret_cast<FARPROC>(image->base + addresses[slot]);
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T size) {
  const auto* at = static_cast<const unsigned char*>(address);
  for (const Image* image : arm_loader::g_images) {
    if (at < image->base || at >= image->base + image->size) continue;
    const IMAGE_NT_HEADERS32* nt = Headers(image->base);
    const IMAGE_SECTION_HEADER* s = Sections(nt);
    DWORD protect = PAGE_READONLY;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const unsigned char* start = image->base + s[i].VirtualAddress;
      if (at < start || at >= start + s[i].VirtualSize) continue;
      const int p = Protection(s[i].Characteristics);
      protect = (p & PROT_EXEC) != 0    ? PAGE_EXECUTE_READ
                : (p & PROT_WRITE) != 0 ? PAGE_READWRITE
                                        : PAGE_READONLY;
    }
    if (size < sizeof *info) return 0;
    std::memset(info, 0, sizeof *info);
    info->AllocationBase = image->base;
    info->Protect = protect;
    return sizeof *info;
  }
  return 0;
}
