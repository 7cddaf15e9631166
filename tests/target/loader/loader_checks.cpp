// Every export of the exports table, resolved by the loader by name and by
// ordinal in the loaded image: both give the same address, further names give
// the code of the name they stand for, data exports lie in writable memory,
// and ordinals and names the table does not list resolve to nothing.
#include <set>
#include <string>
#include <vector>

#include "loader_test.h"

namespace loader_test {
namespace {

enum class Kind { kFunction, kAlias, kData };

struct Entry {
  WORD ordinal;
  const char* name;
  Kind kind;
  const char* target;
};

const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = {
#define KX(ord, name, ret, params) {ord, #name, Kind::kFunction, nullptr},
#define KA(ord, alias, name) {ord, #alias, Kind::kAlias, #name},
#define KD(ord, name, type) {ord, #name, Kind::kData, nullptr},
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  };
  return table;
}

FARPROC ByOrdinal(HMODULE dll, WORD ordinal) {
  return GetProcAddress(dll, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
}

bool Writable(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) == 0) return false;
  const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE;
  return (info.Protect & writable) != 0;
}

}  // namespace

void CheckExports(HMODULE dll, DWORD image_size) {
  const auto* image = reinterpret_cast<const BYTE*>(dll);
  std::set<WORD> ordinals;
  WORD highest = 0;
  for (const Entry& e : Table()) {
    ordinals.insert(e.ordinal);
    if (e.ordinal > highest) highest = e.ordinal;
    const FARPROC by_name = GetProcAddress(dll, e.name);
    const FARPROC by_ordinal = ByOrdinal(dll, e.ordinal);
    if (!Check(by_name != nullptr, "%s does not resolve by name", e.name)) continue;
    Check(by_ordinal == by_name, "%s: ordinal %u resolves to %p, the name to %p", e.name, e.ordinal,
          reinterpret_cast<void*>(by_ordinal), reinterpret_cast<void*>(by_name));
    const auto* at = reinterpret_cast<const BYTE*>(by_name);
    Check(at >= image && at < image + image_size, "%s lies outside the image", e.name);
    if (e.kind == Kind::kAlias) {
      Check(GetProcAddress(dll, e.target) == by_name, "%s is not the code of %s", e.name, e.target);
    }
    if (e.kind == Kind::kData) Check(Writable(at), "data export %s is not writable", e.name);
  }

  // The loader's entry is KestraDllEntry.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  Check(reinterpret_cast<FARPROC>(image + nt->OptionalHeader.AddressOfEntryPoint) ==
            GetProcAddress(dll, "KestraDllEntry"),
        "the image's entry point is not KestraDllEntry");

  // Gaps between the ordinals, the one past the last and the largest resolve
  // to nothing.
  int gaps = 0;
  for (DWORD o = 1; o <= highest + 1u; ++o) {
    if (ordinals.count(static_cast<WORD>(o)) != 0) continue;
    ++gaps;
    Check(ByOrdinal(dll, static_cast<WORD>(o)) == nullptr,
          "ordinal %lu is not in the table "
          "but resolves",
          o);
  }
  Check(ByOrdinal(dll, 0xFFFF) == nullptr, "ordinal 65535 resolves");
  Check(gaps > 0, "the table has no gap between its ordinals to try");

  // Names resolve exactly: no other case, no stdcall decoration, nothing
  // unlisted.
  const std::string first = Table().front().name;
  std::string lower = first;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const std::string unknown[] = {"NoSuchExport",     "", lower, upper, first + "@12", "_" + first,
                                 "_" + first + "@12"};
  for (const std::string& name : unknown) {
    if (name == first) continue;
    Check(GetProcAddress(dll, name.c_str()) == nullptr, "the name \"%s\" resolves", name.c_str());
  }
  std::printf("exports: %u names, %d gaps between ordinals 1 and %u\n",
              static_cast<unsigned>(Table().size()), gaps, highest);
}

}  // namespace loader_test
