// The board's registry through the CE calls: values of every type, keys,
// the error codes callers test for, and one registry shared by every process
// of a board and kept across runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "os/registry_api.h"
#include "platform/coredll.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

namespace {

using kestra_test::ScopedBoard;

// Win32 error numbers: 1015 is expected when registry.dat cannot be understood, 1018 when a handle
// outlives its key.
constexpr LONG kErrorRegistryCorrupt = 1015;
constexpr LONG kErrorKeyDeleted = 1018;

std::vector<BYTE> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

// The length comes from the view, so a terminator is stored only if the view includes it: u"abc"
// gives 6 bytes, while "Flashdisk\0" with a length of 10 gives 20.
std::vector<BYTE> Wide(std::u16string_view s) {
  return Bytes(s.data(), s.size() * sizeof(char16_t));
}

class RegistryTest : public ::testing::Test {
 protected:
  // Opens the key if it exists and creates it otherwise; the disposition tells which. The check is
  // an EXPECT because an ASSERT cannot be used in a function that returns a value, so a failure is
  // recorded and the test goes on with whatever handle it got.
  HKEY Create(HKEY root, LPCWSTR path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    DWORD d = 0;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key, &d), ERROR_SUCCESS);
    if (disposition != nullptr) *disposition = d;
    return key;
  }
  // Hands back the code unchecked, since many callers expect the open to fail.
  LONG Open(HKEY root, LPCWSTR path, HKEY* key) { return RegOpenKeyExW(root, path, 0, 0, key); }
  // A failed ASSERT here leaves only this helper, not the calling test. Empty data is passed with
  // a size of 0, which the call must accept.
  void Set(HKEY key, LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  void SetDword(HKEY key, LPCWSTR name, DWORD v) { Set(key, name, REG_DWORD, Bytes(&v, 4)); }
  // The value's data, or nothing when it cannot be read.
  LONG Query(HKEY key, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
    DWORD size = 0;
    // The first call has no buffer and only learns the size; the second fetches the data into a
    // buffer of that size.
    LONG r = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    if (r != ERROR_SUCCESS) return r;
    // The filler makes any byte the call reports but does not write show up as 0xEE in the
    // comparison.
    data->assign(size, 0xEE);
    r = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    data->resize(size);
    return r;
  }
  // Reads into exactly four bytes and does not check the stored type; a value longer than that
  // fails the expectation.
  DWORD Dword(HKEY key, LPCWSTR name) {
    DWORD v = 0;
    DWORD size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    return v;
  }

  ScopedBoard board_;
};

TEST_F(RegistryTest, EveryTypeComesBackAsStored) {
  const DWORD dword = 0x1234ABCD;
  // The sizes are in UTF-16 units and count embedded zeros: the Multi entry is a, 0, b, c, 0, 0,
  // which is 6 units or 12 bytes. The unterminated text and the unknown type number must come back
  // untouched, so the registry may neither repair nor reject them.
  const struct {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Dword", REG_DWORD, Bytes(&dword, 4)},
      {u"Text", REG_SZ, Wide(std::u16string_view(u"Flashdisk\0", 10))},
      {u"Expand", REG_EXPAND_SZ, Wide(std::u16string_view(u"%windir%\\x\0", 11))},
      {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10, 0x80}},
      {u"Multi", REG_MULTI_SZ, Wide(std::u16string_view(u"a\0bc\0\0", 6))},
      {u"Empty", REG_BINARY, {}},
      {u"Unterminated", REG_SZ, Wide(u"abc")},
      {u"AnyType", 0x12345678, {1, 2, 3}},
      {u"", REG_SZ, Wide(std::u16string_view(u"default\0", 8))},
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Types");
  // All values are stored before the first is read, so one that damaged another would be noticed.
  for (const auto& c : cases) Set(key, c.name, c.type, c.data);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // A preset that no case uses, so the type check passes only if the call really wrote the type.
    DWORD type = 0xDEAD;
    DWORD size = 0;
    // Without a buffer: type and size only.
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    std::vector<BYTE> data;
    ASSERT_EQ(Query(key, c.name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, c.data);
    // An empty value has no buffer one byte shorter, and size() - 1 would wrap round to a huge
    // number.
    if (c.data.empty()) continue;
    // One byte short: the size needed, nothing claimed as read.
    std::vector<BYTE> small(c.data.size() - 1);
    // For the DWORD this offers 3 bytes; the call must fail and still put 4 into size, so that a
    // caller can allocate and try again.
    size = static_cast<DWORD>(small.size());
    type = 0;
    EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.data.size());
    EXPECT_EQ(type, c.type);
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultValueIsTheEmptyName) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Default");
  // A null name and an empty one must reach the same value, so it is written through one and read
  // through the other, then deleted through the empty name and looked up through null.
  SetDword(key, nullptr, 7);
  EXPECT_EQ(Dword(key, u""), 7u);
  EXPECT_EQ(RegDeleteValueW(key, u""), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, OverwriteReplacesTypeAndDataAndKeepsTheFirstSpelling) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Over");
  SetDword(key, u"RegCount", 5);
  // The second write differs in case, type and length, 2 bytes instead of 4, so nothing of the old
  // value may remain except its name.
  Set(key, u"REGCOUNT", REG_BINARY, {9, 9});
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Query(key, u"regcount", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, (std::vector<BYTE>{9, 9}));
  WCHAR name[32];
  DWORD name_size = 32;
  // Enumeration shows the stored spelling, while a query would only prove that the names match.
  // Index 1 must then be past the end, or the second spelling has made a value of its own.
  ASSERT_EQ(RegEnumValueW(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"RegCount");
  EXPECT_EQ(RegEnumValueW(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, KeysNestAndMatchWithoutCase) {
  DWORD disposition = 0;
  // One call creates all five levels. The next Create, on the third level, must therefore report
  // an existing key.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\Profiles\\RootSDCard\\Part01",
                    &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  key = Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\storagemanager\\PROFILES", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY sub = nullptr;
  // The path is relative to the open Profiles key, and both of its parts are matched without case.
  EXPECT_EQ(Open(key, u"rootsdcard\\part01", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  // The form with a leading backslash names the same key.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"\\System\\StorageManager", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  EXPECT_EQ(Open(key, u"SDMemory3", &sub), ERROR_FILE_NOT_FOUND);
  // sub still held the handle closed above, so null here shows that a failed open clears the
  // caller's variable.
  EXPECT_EQ(sub, nullptr);
  // The two roots are apart.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"System", &sub), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// Names match without case in every script, not in ASCII and Latin-1 only:
// Cyrillic, Greek (final sigma too), letters beyond the first plane.
TEST_F(RegistryTest, NamesMatchWithoutCaseInEveryScript) {
  // In the Greek pair the capital sigma has to match both the ordinary small sigma and the final
  // one. The last pair lies outside the first plane, where a letter takes two UTF-16 units (D801
  // DC00 against D801 DC28), so folding unit by unit would not match it.
  const struct {
    const char16_t* created;
    const char16_t* opened;
  } pairs[] = {
      {u"Жук", u"жук"},
      {u"ΣΊΣΥΦΟΣ", u"σίσυφος"},
      {u"Ärger", u"äRGER"},
      {u"\U00010400x", u"\U00010428X"},  // Deseret long I, upper and lower
  };
  for (const auto& p : pairs) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, p.created, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, p.opened, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Value names follow the same matching as key names: written in one case, read in the other.
    SetDword(key, u"Значение", 7);
    EXPECT_EQ(Dword(key, u"ЗНАЧЕНИЕ"), 7u);
    RegCloseKey(key);
  }
  // Different letters stay different names.
  HKEY sub = nullptr;
  // Жуки only begins with an existing name and Жак differs in one letter; neither may match Жук.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Жуки", &sub), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Жак", &sub), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationListsKeysByNameAndValuesInOrder) {
  HKEY key = Create(HKEY_CURRENT_USER, u"ControlPanel");
  // Created out of order on purpose. Sorting without case puts appearance first, whereas plain
  // code unit order would put the capitals B and C before it.
  for (LPCWSTR sub : {u"BackLight", u"appearance", u"Cursor"}) RegCloseKey(Create(key, sub));
  SetDword(key, u"Zeta", 1);
  Set(key, u"Alpha", REG_SZ, Wide(std::u16string_view(u"x\0", 2)));
  std::vector<std::u16string> keys;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    // The size is reset on each pass because the call replaces it: capacity with terminator going
    // in, length without terminator coming out.
    DWORD size = 64;
    const LONG r = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(size, std::char_traits<char16_t>::length(name));
    keys.emplace_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"appearance", u"BackLight", u"Cursor"}));
  // A name buffer too small for the name and its terminator.
  DWORD size = 6;
  // Index 1 is BackLight, nine letters. On ERROR_MORE_DATA the size includes the terminator, hence
  // 10, unlike the length reported on success.
  EXPECT_EQ(RegEnumKeyExW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);

  DWORD type = 0;
  BYTE data[8];
  DWORD data_size = sizeof data;
  size = 64;
  // Values keep the order they were created in, so Alpha is second although it sorts before Zeta.
  // Its data is one letter and a terminator, 4 bytes.
  ASSERT_EQ(RegEnumValueW(key, 1, name, &size, nullptr, &type, data, &data_size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Alpha");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data_size, 4u);
  size = 64;
  data_size = 2;
  // Here the name fits and only the data buffer is short: 2 bytes for a DWORD, and the 4 it needs
  // is reported.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, &type, data, &data_size), ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 4u);
  size = 64;
  EXPECT_EQ(RegEnumValueW(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingAKeyTakesEverythingBelowIt) {
  HKEY leaf = Create(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight");
  SetDword(leaf, u"Index", 1);
  // The delete names the middle key in another case while a handle on the key below it is still
  // open. The parent, Drivers, must survive.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"drivers\\builtin"), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Drivers", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // A handle on a deleted key is still a handle, on nothing.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(leaf, u"Index", nullptr, nullptr, nullptr, &size), kErrorKeyDeleted);
  EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn"), ERROR_FILE_NOT_FOUND);
  // An empty path would mean the root itself, which may not be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, ErrorCodes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Errors");
  DWORD size = 4;
  DWORD v = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"Missing"), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size gives the call no way to know how much fits, so it is refused
  // before the missing name matters.
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Errors", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  // Windows allows 255 characters in a key name, so this is the shortest name that is too long.
  // The code is invalid parameter, not file not found.
  const std::u16string too_long(256, u'k');
  HKEY sub = nullptr;
  EXPECT_EQ(Open(key, too_long.c_str(), &sub), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);

  // Every call on a handle that is not open.
  const HKEY bad[] = {key, reinterpret_cast<HKEY>(std::uintptr_t{0x1234}), nullptr};
  for (HKEY h : bad) {
    WCHAR name[8];
    DWORD n = 8;
    EXPECT_EQ(RegOpenKeyExW(h, u"", 0, 0, &sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(h, u"a", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(h, u"a", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(h, u"a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(h, u"a"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(h, u"a"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &n, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(h, 0, name, &n, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  }
  // The predefined roots are always open.
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  // Closing a root succeeds, unlike closing an ordinary handle a second time.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeptAcrossDetachAndAttach) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Platform");
  SetDword(key, u"RegCount", 41);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The handle is closed and the process detached first, so the value read below can only come
  // from what the board's directory kept.
  sim::board::Detach();
  std::string error;
  ASSERT_TRUE(sim::board::Attach(board_.dir(), &error)) << error;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Platform", &key), ERROR_SUCCESS);
  EXPECT_EQ(Dword(key, u"RegCount"), 41u);
  RegCloseKey(key);
}

// Attaching reads the registry to check it; a file changed from outside
// after that and before the first read is the one the read sees.
TEST_F(RegistryTest, AFileChangedAfterAttachingIsTheOneRead) {
  const std::string path = board_.dir() + "/registry.dat";
  // Reads the file afresh on each call, as raw bytes.
  auto contents = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Platform");
  SetDword(key, u"RegCount", 41);
  // Taken straight after each write without a flush, so the test relies on the file being up to
  // date when RegSetValueExW returns.
  const std::string before = contents();
  SetDword(key, u"RegCount", 42);
  const std::string after = contents();
  RegCloseKey(key);
  sim::board::Detach();
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << before; }
  std::string error;
  ASSERT_TRUE(sim::board::Attach(board_.dir(), &error)) << error;
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << after; }
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Platform", &key), ERROR_SUCCESS);
  // Attach met the file that says 41, then the one that says 42 took its place. An answer of 41
  // would mean the copy read while attaching was reused.
  EXPECT_EQ(Dword(key, u"RegCount"), 42u);
  RegCloseKey(key);
}

// The same for a change another process of the board makes after this one
// attached and before its first read.
TEST_F(RegistryTest, AChangeByAnotherProcessAfterAttachingIsTheOneRead) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Platform");
  SetDword(key, u"RegCount", 41);
  RegCloseKey(key);
  sim::board::Detach();
  std::string error;
  ASSERT_TRUE(sim::board::Attach(board_.dir(), &error)) << error;
  // The child starts after the attach and shares it. RunInChild returns 0 only if the child's own
  // expectations held, so a failure there fails the parent's test too.
  ASSERT_EQ(kestra_test::RunInChild([&] {
              HKEY k = nullptr;
              ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Platform", &k), ERROR_SUCCESS);
              SetDword(k, u"RegCount", 42);
              RegCloseKey(k);
            }),
            0);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Platform", &key), ERROR_SUCCESS);
  EXPECT_EQ(Dword(key, u"RegCount"), 42u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EachBoardHasItsOwn) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"OnlyHere");
  RegCloseKey(key);
  ScopedBoard other;  // attaches this process to a second board
  // The key was created on the first board, so finding it here would mean that registry contents
  // follow the process and not the board.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"OnlyHere", &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AChangeInOneProcessIsSeenByTheNextCallOfAnother) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Shared");
  SetDword(key, u"Value", 1);
  // The parent's open handle sees what the child wrote, and the child sees
  // what the parent wrote before.
  ASSERT_EQ(kestra_test::RunInChild([&] {
              // The child uses the handle it inherited instead of opening the key again.
              EXPECT_EQ(Dword(key, u"Value"), 1u);
              SetDword(key, u"Value", 2);
              HKEY sub = Create(key, u"FromChild");
              RegCloseKey(sub);
            }),
            0);
  // Read through the handle opened before the child ran, with no reopening in between.
  EXPECT_EQ(Dword(key, u"Value"), 2u);
  HKEY sub = nullptr;
  EXPECT_EQ(Open(key, u"FromChild", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 150;
  // Each writer opens the key for itself and uses its own prefix, so no two write the same name. A
  // change lost to another writer then shows as a missing value.
  auto writer = [&](const char16_t* prefix) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Busy");
    for (int i = 0; i < kEach; ++i) {
      std::u16string name = prefix;
      for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
      SetDword(key, name.c_str(), static_cast<DWORD>(i));
    }
    RegCloseKey(key);
  };
  const int a = kestra_test::StartChild([&] { writer(u"a"); });
  const int b = kestra_test::StartChild([&] { writer(u"b"); });
  // The parent writes while both children run, which makes three writers at once.
  writer(u"c");
  ASSERT_EQ(kestra_test::WaitChild(a), 0);
  ASSERT_EQ(kestra_test::WaitChild(b), 0);
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Busy", &key), ERROR_SUCCESS);
  DWORD count = 0;
  // The first index that fails ends the loop, so count is the number of values found: 3 * 150 =
  // 450 if none was lost.
  for (;; ++count) {
    WCHAR name[16];
    DWORD size = 16;
    if (RegEnumValueW(key, count, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
  }
  EXPECT_EQ(count, 3u * kEach);
  EXPECT_EQ(Dword(key, u"b149"), 149u);
  RegCloseKey(key);
}

// Each process answers reads from its own copy while nobody changes the
// registry; a change by any process is seen by the next read of every other,
// warm copy or not, and a forked child reads and writes on its own.
TEST_F(RegistryTest, AChangeInOneProcessIsSeenByTheNextReadOfAnother) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Shared");
  SetDword(key, u"Value", 1);
  EXPECT_EQ(Dword(key, u"Value"), 1u);  // this process's copy is warm
  ASSERT_EQ(kestra_test::RunInChild([&] {
              EXPECT_EQ(Dword(key, u"Value"), 1u);
              SetDword(key, u"Value", 2);
              EXPECT_EQ(Dword(key, u"Value"), 2u);
            }),
            0);
  // This process last read 1 and has to notice that its copy is out of date.
  EXPECT_EQ(Dword(key, u"Value"), 2u);
  SetDword(key, u"Value", 3);
  ASSERT_EQ(kestra_test::RunInChild([&] {
              EXPECT_EQ(Dword(key, u"Value"), 3u);
              // A deletion must reach the parent just as a new value does; the query below finds
              // nothing.
              EXPECT_EQ(RegDeleteValueW(key, u"Value"), ERROR_SUCCESS);
            }),
            0);
  DWORD v = 0;
  DWORD size = sizeof v;
  EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, AnUnreadableRegistryFileIsReportedAndLeftAlone) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Before");
  RegCloseKey(key);
  const std::string path = board_.dir() + "/registry.dat";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a registry"; }
  // Creating a key would normally rewrite the file. It has to fail instead, and the text read back
  // shows that the contents were not replaced by an empty registry.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"After", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            kErrorRegistryCorrupt);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "not a registry");
}

// A new board carries the processor variant where the library reads it, and
// the values of the .reg file it was created with.
TEST(RegistryProvisionTest, CreateWritesTheVariantAndTheRegFile) {
  const std::string dir = kestra_test::TempDirectory("regfile");
  const std::string reg = dir + "/platform.reg";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // board is created from it.
  std::ofstream(reg)
      << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"TTLIOBase\"=dword:08000000\n"
         "\n[HKEY_CURRENT_USER\\ControlPanel\\BackLight]\n\"Brightness\"=dword:50\n";
  // Two variants, so that a fixed number written in place of the configured one would fail in one
  // of the rounds.
  for (const std::uint32_t variant : {sim::board::kVariantMx6u, 0x6D783678u}) {
    ScopedBoard board(sim::board::BoardConfig{variant, 2}, reg);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, 0, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD v = 0;
    DWORD size = sizeof v;
    ASSERT_EQ(
        RegQueryValueExW(key, u"ProcessorSkew", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(v, variant);
    // TTLIOBase comes from the .reg file and sits in the same key as ProcessorSkew, so both
    // sources must end up there without one replacing the other.
    ASSERT_EQ(
        RegQueryValueExW(key, u"TTLIOBase", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(v, 0x08000000u);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\BackLight", 0, 0, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegQueryValueExW(key, u"Brightness", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
        ERROR_SUCCESS);
    // Numbers after dword: are hexadecimal even when short: 50 means 0x50, which is 80.
    EXPECT_EQ(v, 0x50u);
    RegCloseKey(key);
  }
  std::filesystem::remove_all(dir);
}

TEST(RegistryProvisionTest, CreateFailsOnAFaultyRegFileNamingTheLine) {
  const std::string dir = kestra_test::TempDirectory("regfile");
  const std::string reg = dir + "/bad.reg";
  std::ofstream(reg) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:xyz\n";
  const std::string board = dir + "/board";
  std::string error;
  EXPECT_FALSE(sim::board::Create(board, {}, reg, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_NE(error.find("bad.reg"), std::string::npos) << error;
  sim::board::Detach();
  std::filesystem::remove_all(dir);
}

}  // namespace
