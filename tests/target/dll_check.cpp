// Reads the target build of Kestra_App.dll as the module's loader and its
// clients see it, and checks it against the library's own lists:
//   - exports: every name of the exports table at its ordinal, further names
//     on the same code as the name they stand for, data exports in writable
//     data, no other export (none by ordinal alone, no forwarders), and the
//     loader's entry point on KestraDllEntry;
//   - imports: only the DLLs of the import lists (src/platform/*.def), and
//     from each only the calls its list names, by name or, where the list
//     gives an ordinal, by that ordinal;
//   - base relocations of the kinds the module's loader applies only
//     (ABSOLUTE and HIGHLOW);
//   - for the module's own ARM image: the machine type, subsystem and
//     versions of CE 7, the checksum, and the Thumb bit on every code
//     export and on the entry point (the x86 image is a second check of the
//     same tables);
//   - no global with dynamic initialisation: the target has no C runtime to
//     run it.
//
// Usage: kestra_dll_check Kestra_App.dll coredll.def [i2csdk.def ...]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pe_checksum.h"

namespace {

constexpr std::uint16_t kMachineX86 = 0x014C;
constexpr std::uint16_t kMachineThumb = 0x01C2;  // CE's machine type of Thumb-2 code

// The kind decides what CheckExports asks of an export: kFunction and kAlias must lie in a code
// section, kAlias must also have the same address as its target, and kData must lie in a writable
// section without code.
enum class Kind { kFunction, kAlias, kData };

struct Expected {
  int ordinal;
  std::string name;
  Kind kind;
  std::string target;  // the implementation a further name stands for
};

// Expands exports/table.inc once, each row becoming a push_back in file order. KX(7, Foo, int,
// (void)) would give {7, "Foo", kFunction, ""}: return types and parameters are dropped, since an
// export table holds no trace of them.
std::vector<Expected> ExportsTable() {
  std::vector<Expected> table;
#define KX(ord, name, ret, params) table.push_back({ord, #name, Kind::kFunction, ""});
#define KA(ord, alias, name) table.push_back({ord, #alias, Kind::kAlias, #name});
#define KD(ord, name, type) table.push_back({ord, #name, Kind::kData, ""});
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  return table;
}

// Raised by Fail and read at the end of main, where a value other than 0 makes the exit code 1.
// Checks therefore carry on after a failure, and one run reports many problems.
int g_failures = 0;

void Fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++g_failures;
}

// Folds ASCII letters alone, independent of the locale, so that "COREDLL.dll" and "coredll.DLL"
// compare equal. Other bytes pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// One import list: the DLL's name and the calls the library may import from it.
struct ImportList {
  std::string file;
  std::string dll;
  std::set<std::string> calls;            // imported by name
  std::map<int, std::string> by_ordinal;  // imported by ordinal
};

bool ReadImportList(const std::string& path, ImportList& out) {
  std::ifstream in(path);
  if (!in) {
    Fail("cannot read the import list " + path);
    return false;
  }
  out.file = path;
  bool in_exports = false;
  std::string line;
  while (std::getline(in, line)) {
    const auto comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "LIBRARY") {
      words >> out.dll;
    } else if (word == "EXPORTS") {
      in_exports = true;
    } else if (in_exports) {
      // The stdcall argument size is the compiler's decoration only: the
      // import by name is the undecorated name.
      const auto at = word.find('@');
      const std::string call = at == std::string::npos ? word : word.substr(0, at);
      std::string ordinal;
      std::string noname;
      if (words >> ordinal >> noname && ordinal.size() > 1 && ordinal[0] == '@' &&
          noname == "NONAME") {
        out.by_ordinal[std::stoi(ordinal.substr(1))] = call;
      } else {
        out.calls.insert(call);
      }
    }
  }
  if (out.dll.empty()) Fail(path + ": no LIBRARY line naming the DLL");
  return !out.dll.empty();
}

constexpr std::uint32_t kScnCode = 0x00000020;
constexpr std::uint32_t kScnExecute = 0x20000000;
constexpr std::uint32_t kScnWrite = 0x80000000;

// One section header. The rva and virtual_size describe the section in memory, raw_offset and
// raw_size its bytes in the file; Image::Offset translates between the two.
struct Section {
  std::string name;
  std::uint32_t rva;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
  std::uint32_t flags;
};

// A 32-bit PE image, read-only, with bounds-checked access.
class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  // Must succeed before the other accessors mean anything, as they use the offsets found here.
  // Reads past the end give 0 instead of stopping, so an empty file already fails the MZ test, and
  // a cut section table shows in ok_ at the end.
  bool Parse(std::string& error) {
    if (U16(0) != 0x5A4D) return (error = "no MZ header"), false;
    pe_ = U32(0x3C);
    if (U32(pe_) != 0x00004550) return (error = "no PE signature"), false;
    const std::uint32_t coff = pe_ + 4;
    machine_ = U16(coff);
    const std::uint16_t sections = U16(coff + 2);
    symbols_ = U32(coff + 8);
    symbol_count_ = U32(coff + 12);
    const std::uint16_t optional_size = U16(coff + 16);
    characteristics_ = U16(coff + 18);
    optional_ = coff + 20;
    // This test comes before the reads at 16 and 92: the directory count at offset 92 holds for
    // PE32, while the 64-bit format places it elsewhere.
    if (U16(optional_) != 0x10B) return (error = "not a 32-bit (PE32) image"), false;
    entry_ = U32(optional_ + 16);
    directory_count_ = U32(optional_ + 92);
    // The optional header's size is taken from the file, as it varies with the number of
    // directories. With pe_ at 0x80, optional_ is 0x98, and a size of 0xE0 puts the section table
    // at 0x178.
    const std::uint32_t table = optional_ + optional_size;
    for (std::uint16_t i = 0; i < sections; ++i) {
      const std::uint32_t s = table + i * 40u;
      Section sec;
      sec.name = String(s, 8);
      sec.virtual_size = U32(s + 8);
      sec.rva = U32(s + 12);
      sec.raw_size = U32(s + 16);
      sec.raw_offset = U32(s + 20);
      sec.flags = U32(s + 36);
      sections_.push_back(sec);
    }
    if (!ok_) error = "image truncated";
    return ok_;
  }

  bool ok() const { return ok_; }
  std::uint16_t machine() const { return machine_; }
  bool is_dll() const { return (characteristics_ & 0x2000) != 0; }
  std::uint32_t entry() const { return entry_; }
  std::uint32_t optional() const { return optional_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

  // Data directory i: RVA and size (0, 0 when absent).
  std::pair<std::uint32_t, std::uint32_t> Directory(std::uint32_t i) {
    // Directories past the stated count are not in the header; reading them would take section
    // headers for directory entries.
    if (i >= directory_count_) return {0, 0};
    return {U32(optional_ + 96 + i * 8), U32(optional_ + 100 + i * 8)};
  }

  const Section* SectionOf(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      // Some linkers leave the virtual size 0; the raw size then stands in for it, or the section
      // would contain no address.
      const std::uint32_t size = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
      if (rva >= s.rva && rva < s.rva + size) return &s;
    }
    return nullptr;
  }

  // File offset of an RVA that has bytes in the file.
  std::uint32_t Offset(std::uint32_t rva) {
    const Section* s = SectionOf(rva);
    // The part of a section beyond its raw size is zero-filled at load and has no file bytes. The
    // 0 returned is a valid file offset, so the caller's read may yield header bytes: ok() tells
    // whether a value counts. Otherwise RVA 0x1010, in a section at 0x1000 with raw offset 0x400,
    // gives 0x410.
    if (s == nullptr || rva - s->rva >= s->raw_size) {
      ok_ = false;
      return 0;
    }
    return s->raw_offset + (rva - s->rva);
  }

  std::uint16_t U16(std::uint32_t at) {
    if (!Has(at, 2)) return 0;
    // Assembled low byte first whatever the host's byte order: the bytes 4D 5A give 0x5A4D.
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t U32(std::uint32_t at) {
    if (!Has(at, 4)) return 0;
    return static_cast<std::uint32_t>(bytes_[at]) |
           static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  // A terminated string at a file offset, at most max bytes.
  std::string String(std::uint32_t at, std::uint32_t max = 4096) {
    std::string s;
    for (std::uint32_t i = 0; i < max; ++i) {
      if (!Has(at + i, 1)) break;
      const char c = static_cast<char>(bytes_[at + i]);
      // A name that fills its field has no terminator, which is why callers with fixed 8-byte
      // fields pass max as 8.
      if (c == 0) break;
      s.push_back(c);
    }
    return s;
  }
  std::uint32_t RvaU32(std::uint32_t rva) { return U32(Offset(rva)); }
  std::uint16_t RvaU16(std::uint32_t rva) { return U16(Offset(rva)); }
  std::string RvaString(std::uint32_t rva) { return String(Offset(rva)); }

  // Names of the COFF symbol table (empty when the image is stripped).
  std::vector<std::string> SymbolNames() {
    std::vector<std::string> names;
    if (symbols_ == 0 || symbol_count_ == 0) return names;
    // The string table follows directly after the 18-byte symbol records.
    const std::uint32_t strings = symbols_ + symbol_count_ * 18u;
    for (std::uint32_t i = 0; i < symbol_count_; ++i) {
      const std::uint32_t s = symbols_ + i * 18u;
      if (!Has(s, 18)) break;
      // Names longer than 8 bytes have a zero first word, and the second word is their offset from
      // the start of the string table.
      names.push_back(U32(s) == 0 ? String(strings + U32(s + 4)) : String(s, 8));
      // Adds to the loop's own step: a symbol at index 5 with two auxiliary records is followed by
      // the one at index 8.
      i += bytes_[s + 17];  // auxiliary records
    }
    return names;
  }

 private:
  bool Has(std::uint32_t at, std::uint32_t n) {
    // Compares by subtraction, since at + n could wrap round in 32 bits. For 100 bytes, at 98 and
    // n 4, the 2 bytes left are too few.
    if (at > bytes_.size() || bytes_.size() - at < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::vector<unsigned char> bytes_;
  std::vector<Section> sections_;
  // Once false it stays false, so one test after a run of reads covers them all.
  bool ok_ = true;
  std::uint32_t pe_ = 0;
  std::uint32_t optional_ = 0;
  std::uint16_t machine_ = 0;
  std::uint16_t characteristics_ = 0;
  std::uint32_t symbols_ = 0;
  std::uint32_t symbol_count_ = 0;
  std::uint32_t entry_ = 0;
  std::uint32_t directory_count_ = 0;
};

struct Export {
  int ordinal;
  std::uint32_t rva;
};

// Checks the library's own table without the image. A repeated ordinal is reported against its
// first holder, because emplace leaves an existing entry in place.
void CheckTable(const std::vector<Expected>& table) {
  std::map<int, std::string> ordinals;
  std::set<std::string> names;
  for (const Expected& e : table) {
    if (!names.insert(e.name).second) Fail("exports table: " + e.name + " is listed twice");
    const auto [it, fresh] = ordinals.emplace(e.ordinal, e.name);
    if (!fresh) {
      Fail("exports table: ordinal " + std::to_string(e.ordinal) + " is given to both " +
           it->second + " and " + e.name);
    }
  }
}

// A Thumb-2 image's code addresses carry the Thumb bit: a caller that jumps
// to one without it runs the code as ARM instructions.
void CheckThumbBit(const std::string& what, std::uint32_t rva, bool code) {
  if (code && (rva & 1) == 0) Fail(what + " lacks the Thumb bit");
  if (!code && (rva & 1) != 0) Fail(what + " is data at an odd address");
}

void CheckExports(Image& dll, const std::vector<Expected>& table) {
  const bool thumb = dll.machine() == kMachineThumb;
  const auto [dir, dir_size] = dll.Directory(0);
  if (dir == 0) {
    Fail("the DLL has no export directory");
    return;
  }
  const std::string module = dll.RvaString(dll.RvaU32(dir + 12));
  if (module != "Kestra_App.dll") Fail("export directory names the module \"" + module + "\"");
  const std::uint32_t base = dll.RvaU32(dir + 16);
  const std::uint32_t functions = dll.RvaU32(dir + 20);
  const std::uint32_t name_count = dll.RvaU32(dir + 24);
  const std::uint32_t address_table = dll.RvaU32(dir + 28);
  const std::uint32_t name_table = dll.RvaU32(dir + 32);
  const std::uint32_t ordinal_table = dll.RvaU32(dir + 36);

  std::map<std::string, Export> found;
  std::set<std::uint32_t> named_slots;
  for (std::uint32_t i = 0; i < name_count && dll.ok(); ++i) {
    const std::string name = dll.RvaString(dll.RvaU32(name_table + i * 4));
    const std::uint16_t slot = dll.RvaU16(ordinal_table + i * 2);
    named_slots.insert(slot);
    if (slot >= functions) {
      Fail("export " + name + " points past the export address table");
      continue;
    }
    const std::uint32_t rva = dll.RvaU32(address_table + slot * 4u);
    if (rva >= dir && rva < dir + dir_size) Fail("export " + name + " is forwarded to another DLL");
    found[name] = {static_cast<int>(base + slot), rva};
  }
  for (std::uint32_t slot = 0; slot < functions && dll.ok(); ++slot) {
    if (dll.RvaU32(address_table + slot * 4) != 0 && named_slots.count(slot) == 0) {
      Fail("ordinal " + std::to_string(base + slot) + " is exported without a name");
    }
  }

  for (const Expected& e : table) {
    const auto it = found.find(e.name);
    if (it == found.end()) {
      Fail("export " + e.name + " @" + std::to_string(e.ordinal) + " is missing");
      continue;
    }
    const Export& x = it->second;
    if (x.ordinal != e.ordinal) {
      Fail("export " + e.name + " is at ordinal " + std::to_string(x.ordinal) +
           ", the table says " + std::to_string(e.ordinal));
    }
    const Section* s = dll.SectionOf(x.rva);
    const bool code = s != nullptr && (s->flags & (kScnCode | kScnExecute)) != 0;
    const bool writable_data = s != nullptr && !code && (s->flags & kScnWrite) != 0;
    if (e.kind == Kind::kData && !writable_data) {
      Fail("data export " + e.name + " is not in a writable data section");
    }
    if (e.kind != Kind::kData && !code) Fail("export " + e.name + " is not in a code section");
    if (thumb) CheckThumbBit("export " + e.name, x.rva, e.kind != Kind::kData);
    if (e.kind == Kind::kAlias) {
      const auto target = found.find(e.target);
      if (target != found.end() && target->second.rva != x.rva) {
        Fail("export " + e.name + " does not share the code of " + e.target);
      }
    }
  }
  std::set<std::string> listed;
  for (const Expected& e : table) listed.insert(e.name);
  for (const auto& [name, x] : found) {
    if (listed.count(name) == 0) {
      Fail("export " + name + " @" + std::to_string(x.ordinal) + " is not in the exports table");
    }
  }

  const auto entry = found.find("KestraDllEntry");
  if (entry != found.end() && dll.entry() != entry->second.rva) {
    Fail("the loader's entry point is not KestraDllEntry");
  }
  if (thumb) CheckThumbBit("the entry point", dll.entry(), true);
  std::printf("exports: %zu names at their ordinals\n", found.size());
}

void CheckImports(Image& dll, const std::vector<ImportList>& lists) {
  if (dll.Directory(13).first != 0) Fail("the DLL has delay-loaded imports");
  const auto [dir, dir_size] = dll.Directory(1);
  (void)dir_size;
  if (dir == 0) {
    std::printf("imports: none\n");
    return;
  }
  for (std::uint32_t d = dir; dll.ok(); d += 20) {
    const std::uint32_t lookup = dll.RvaU32(d);
    const std::uint32_t name_rva = dll.RvaU32(d + 12);
    const std::uint32_t thunks = dll.RvaU32(d + 16);
    if (name_rva == 0 && thunks == 0) break;
    const std::string dll_name = dll.RvaString(name_rva);
    const ImportList* list = nullptr;
    for (const ImportList& l : lists) {
      if (Lower(l.dll) == Lower(dll_name)) list = &l;
    }
    if (list == nullptr) Fail("imports from " + dll_name + ", which no import list names");
    int count = 0;
    for (std::uint32_t t = lookup != 0 ? lookup : thunks; dll.ok(); t += 4) {
      const std::uint32_t entry = dll.RvaU32(t);
      if (entry == 0) break;
      ++count;
      if ((entry & 0x80000000u) != 0) {
        const int ordinal = static_cast<int>(entry & 0xFFFF);
        if (list != nullptr && list->by_ordinal.count(ordinal) == 0) {
          Fail("imports ordinal " + std::to_string(ordinal) + " of " + dll_name + ", which " +
               list->file + " does not list");
        }
        continue;
      }
      const std::string call = dll.RvaString(entry + 2);
      bool listed_by_ordinal = false;
      if (list != nullptr) {
        for (const auto& [ordinal, name] : list->by_ordinal) listed_by_ordinal |= name == call;
      }
      if (listed_by_ordinal) {
        Fail("imports " + call + " from " + dll_name + " by name; " + list->file +
             " imports it by ordinal");
      } else if (list != nullptr && list->calls.count(call) == 0) {
        Fail("imports " + call + " from " + dll_name + ", which " + list->file + " does not list");
      }
    }
    std::printf("imports: %d calls from %s\n", count, dll_name.c_str());
  }
}

// The module's loader applies ABSOLUTE (padding) and HIGHLOW (a 32-bit
// address) only; an image with other kinds would run unrelocated words
// wherever it is not loaded at its base.
void CheckRelocations(Image& dll) {
  const auto [dir, size] = dll.Directory(5);
  int highlow = 0;
  for (std::uint32_t done = 0; dir != 0 && done + 8 <= size && dll.ok();) {
    const std::uint32_t page = dll.RvaU32(dir + done);
    const std::uint32_t block = dll.RvaU32(dir + done + 4);
    if (block < 8 || block > size - done) {
      Fail("a base relocation block is damaged");
      break;
    }
    for (std::uint32_t e = 8; e + 2 <= block; e += 2) {
      const std::uint16_t entry = dll.RvaU16(dir + done + e);
      const int kind = entry >> 12;
      if (kind == 3) ++highlow;
      if (kind != 0 && kind != 3) {
        Fail("base relocation of kind " + std::to_string(kind) + " at RVA " +
             std::to_string(page + (entry & 0xFFF)) +
             ": the loader applies only ABSOLUTE and HIGHLOW");
      }
    }
    done += block;
  }
  std::printf("relocations: %d HIGHLOW\n", highlow);
}

// What CE 7's loader reads of an ARM image's headers.
void CheckCeMarking(Image& dll) {
  const std::uint32_t o = dll.optional();
  if (dll.U16(o + 68) != 9)
    Fail("subsystem " + std::to_string(dll.U16(o + 68)) + ", not 9 (WINDOWS_CE_GUI)");
  if (dll.U16(o + 40) != 7 || dll.U16(o + 42) != 0) Fail("the OS version is not 7.00");
  if (dll.U16(o + 48) != 7 || dll.U16(o + 50) != 0) Fail("the subsystem version is not 7.00");
  if (dll.U32(o + 64) != ce_image::PeChecksum(dll.bytes(), o + 64)) {
    Fail("the checksum does not match the file");
  }
  std::printf("marking: machine THUMB, subsystem WINDOWS_CE_GUI 7.00, checksum %#x\n",
              dll.U32(o + 64));
}

void CheckNoDynamicInitialisation(Image& dll) {
  const std::vector<std::string> symbols = dll.SymbolNames();
  if (symbols.empty()) {
    std::printf("symbols: none in the image, initialisation of globals not checked\n");
    return;
  }
  for (const std::string& s : symbols) {
    // GCC gives this name to the function that runs a source file's dynamic initialisers.
    // Searching anywhere in the symbol allows for leading underscores.
    if (s.find("GLOBAL__sub_I_") != std::string::npos) {
      Fail("a global is initialised at run time (" + s +
           "): the target has no C runtime to run it; make it constant-initialised");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s Kestra_App.dll import-list.def...\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "FAIL: cannot read %s\n", argv[1]);
    return 1;
  }
  Image dll(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
  std::string error;
  if (!dll.Parse(error)) {
    std::fprintf(stderr, "FAIL: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (dll.machine() == kMachineThumb) {
    CheckCeMarking(dll);
  } else if (dll.machine() != kMachineX86) {
    Fail("machine " + std::to_string(dll.machine()) +
         ": neither the module's Thumb-2 (0x01C2) nor a 32-bit x86 image");
  }
  if (!dll.is_dll()) Fail("not a DLL");

  std::vector<ImportList> lists;
  for (int i = 2; i < argc; ++i) {
    ImportList l;
    if (ReadImportList(argv[i], l)) lists.push_back(l);
  }

  const std::vector<Expected> table = ExportsTable();
  CheckTable(table);
  CheckExports(dll, table);
  CheckImports(dll, lists);
  CheckRelocations(dll);
  CheckNoDynamicInitialisation(dll);
  if (!dll.ok()) Fail("the image's tables point outside the file");
  if (g_failures != 0) {
    std::fprintf(stderr,
                 "%d problem(s) in %s. Exports come from src/exports/Kestra_App.def: after a "
                 "change of the exports table run the update-def target; imports need their "
                 "line in src/platform/<dll>.def.\n",
                 g_failures, argv[1]);
    return 1;
  }
  std::printf("%s: exports and imports as listed\n", argv[1]);
  return 0;
}
