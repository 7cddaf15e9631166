// The library's exports as a client reaches them: loaded through the host
// loader, every name of the exports table resolves by name and by ordinal to
// the code or data the library links under that name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/trace.h"
#include "os/devices.h"
#include "os/loader_api.h"
#include "platform/ce_types.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

// What the library links under each name, as a client linked against it sees it.
#define KX(ordinal, name, ret, params) extern "C" ret WINAPI name params;
#define KA(ordinal, alias, name)
#define KD(ordinal, name, type) extern "C" type name;
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD

namespace {

enum class Kind { kFunction, kAlias, kData };

struct TableEntry {
  DWORD ordinal;
  const char* name;
  const char* implementation;
  const void* linked;  // null for a further name: it is checked against its implementation
  Kind kind;
};

const std::vector<TableEntry>& Table() {
  static const std::vector<TableEntry> table = {
#define KX(ordinal, name, ret, params) \
  {ordinal, #name, #name, reinterpret_cast<const void*>(&name), Kind::kFunction},
#define KA(ordinal, alias, name) {ordinal, #alias, #name, nullptr, Kind::kAlias},
#define KD(ordinal, name, type) \
  {ordinal, #name, #name, static_cast<const void*>(&name), Kind::kData},
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  };
  return table;
}

LPCWSTR Ordinal(DWORD ordinal) {
  return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(ordinal));
}

const void* ByName(HMODULE module, const char* name) {
  const std::u16string wide = sim::os::Widen(name);
  return reinterpret_cast<const void*>(GetProcAddressW(module, wide.c_str()));
}

const void* ByOrdinal(HMODULE module, DWORD ordinal) {
  return reinterpret_cast<const void*>(GetProcAddressW(module, Ordinal(ordinal)));
}

std::size_t RequestsWithCode(DWORD code) {
  std::size_t n = 0;
  for (const auto& r : sim::board::DeviceRequests()) n += r.code == code ? 1 : 0;
  return n;
}

constexpr DWORD kMapCode = 0x010A0040;
constexpr DWORD kUnmapCode = 0x010A0044;

// A fresh board with the library loaded as a client loads it.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"Kestra_App.dll");
    ASSERT_NE(module_, nullptr) << "GetLastError " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }
  kestra_test::ScopedBoard board_;
  HMODULE module_ = nullptr;
};

TEST(ExportsTable, NamesAndOrdinalsAreUniqueAndAliasesNameAnImplementation) {
  std::set<DWORD> ordinals;
  std::set<std::string> names;
  std::map<std::string, Kind> kinds;
  for (const TableEntry& e : Table()) {
    EXPECT_TRUE(ordinals.insert(e.ordinal).second) << "ordinal " << e.ordinal << " twice";
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
    EXPECT_GE(e.ordinal, 1u) << e.name;
    EXPECT_LE(e.ordinal, 0xFFFFu) << e.name;
    kinds[e.name] = e.kind;
  }
  for (const TableEntry& e : Table()) {
    if (e.kind != Kind::kAlias) continue;
    auto it = kinds.find(e.implementation);
    ASSERT_NE(it, kinds.end()) << e.name << " names " << e.implementation << ", not in the table";
    EXPECT_EQ(it->second, Kind::kFunction) << e.name << " must name an implementation";
  }
}

TEST_F(ExportsTest, EveryExportResolvesByNameAndByOrdinalToWhatTheLibraryLinks) {
  std::map<std::string, const void*> implementations;
  for (const TableEntry& e : Table()) {
    if (e.kind != Kind::kAlias) implementations[e.name] = e.linked;
  }
  for (const TableEntry& e : Table()) {
    SCOPED_TRACE(e.name);
    const void* expected = e.kind == Kind::kAlias ? implementations[e.implementation] : e.linked;
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(ByName(module_, e.name), expected);
    EXPECT_EQ(ByOrdinal(module_, e.ordinal), expected) << "ordinal " << e.ordinal;
  }
}

TEST_F(ExportsTest, NamesAndOrdinalsOutsideTheTableGiveNull) {
  std::set<DWORD> used;
  for (const TableEntry& e : Table()) used.insert(e.ordinal);
  DWORD unused = 0xFFFF;
  while (used.count(unused) != 0) --unused;

  // Symbols the library's own dependencies carry, and near misses of real names.
  for (const char* name : {"NoSuchExport", "RegOpenKeyExW", "DeviceIoControl", "malloc",
                           "getmoduleversion", "GetModuleVersion ", ""}) {
    SetLastError(0);
    EXPECT_EQ(ByName(module_, name), nullptr) << "'" << name << "'";
    EXPECT_EQ(GetLastError(), sim::os::kErrorProcNotFound) << "'" << name << "'";
  }
  for (DWORD ordinal : {DWORD{0}, unused}) {
    SetLastError(0);
    EXPECT_EQ(ByOrdinal(module_, ordinal), nullptr) << "ordinal " << ordinal;
    EXPECT_EQ(GetLastError(), sim::os::kErrorProcNotFound);
  }
  EXPECT_EQ(GetProcAddressW(module_, u"GetModuleVersion\u00E9"), nullptr);
  EXPECT_EQ(GetProcAddressW(nullptr, u"GetModuleVersion"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddressW(module_, nullptr), nullptr);
}

TEST(Loader, AcceptsTheLibraryUnderItsCeNamesOnly) {
  kestra_test::ScopedBoard board;
  for (LPCWSTR name : {u"Kestra_App.dl", u"Kestra", u"coredll.dll", u"", u"Kestra_App.dll\\x"}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name), nullptr);
    EXPECT_EQ(GetLastError(), sim::os::kErrorModNotFound);
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  HMODULE first = LoadLibraryW(u"Kestra_App.dll");
  ASSERT_NE(first, nullptr);
  for (LPCWSTR name : {u"Kestra_App", u"KESTRA_APP.DLL", u"\\Windows\\Kestra_App.dll"}) {
    EXPECT_EQ(LoadLibraryW(name), first);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Loader, EntryRunsOnTheFirstLoadAndTheLastRelease) {
  kestra_test::ScopedBoard board;
  sim::board::ClearRecords();
  HMODULE a = LoadLibraryW(u"Kestra_App.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RequestsWithCode(kMapCode), 5u);  // attach maps the five blocks
  HMODULE b = LoadLibraryW(u"Kestra_App");
  EXPECT_EQ(b, a);
  EXPECT_EQ(RequestsWithCode(kMapCode), 5u);
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(RequestsWithCode(kUnmapCode), 0u);
  EXPECT_NE(GetProcAddressW(a, u"GetModuleVersion"), nullptr);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(RequestsWithCode(kUnmapCode), 5u);  // detach unmaps them
  EXPECT_EQ(GetProcAddressW(a, u"GetModuleVersion"), nullptr);

  // A new load after the last release attaches the library again.
  HMODULE again = LoadLibraryW(u"Kestra_App.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(RequestsWithCode(kMapCode), 10u);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(RequestsWithCode(kUnmapCode), 10u);
}

// In a client that does not link the library, each load after the last
// release starts the library anew: what it kept per process is gone.
TEST(Loader, ALoadAfterTheLastReleaseStartsTheLibraryAnew) {
  kestra_test::ScopedBoard board;
  const std::string command =
      "KESTRA_BOARD='" + board.dir() + "' '" + KESTRA_LOADER_CLIENT + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  long first = -1, second = -1;
  const int read = std::fscanf(out, "%ld %ld", &first, &second);
  EXPECT_EQ(::pclose(out), 0);
  ASSERT_EQ(read, 2);
  // The mode as a fresh load has it both times, not the 7 set in the first.
  EXPECT_GE(first, 0);
  EXPECT_NE(first, 7);
  EXPECT_EQ(second, first);
}

TEST_F(ExportsTest, AnExportCalledThroughItsOrdinalWorks) {
  using Version = DWORD(WINAPI*)();
  auto by_ordinal = reinterpret_cast<Version>(GetProcAddressW(module_, Ordinal(235)));
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_EQ(by_ordinal(), 0x07010200u);  // a default board is revision 2
}

std::string ReadAll(FILE* f) {
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  return text;
}

TEST(ModuleDefinition, CommittedFileIsWhatTheTableGives) {
  FILE* p = ::popen(KESTRA_MAKE_DEF, "r");
  ASSERT_NE(p, nullptr);
  const std::string generated = ReadAll(p);
  ASSERT_EQ(::pclose(p), 0);
  std::ifstream in(KESTRA_DEF_FILE, std::ios::binary);
  ASSERT_TRUE(in) << KESTRA_DEF_FILE;
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), generated)
      << "src/exports/Kestra_App.def is out of date: run "
         "cmake --build build/default --target update-def and commit it";
}

}  // namespace
