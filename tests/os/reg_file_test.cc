// REGEDIT4 text: what a .reg file puts into the board's registry, the errors
// of a faulty one, and an export that imports back to the same registry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "os/registry_api.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

namespace {

using kestra_test::ScopedBoard;

// A value as the registry holds it: type and raw bytes. Equality compares both, which lets whole
// dumps be compared with one operator. A key's own entry in a dump is an empty one.
struct Stored {
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const Stored&) const = default;
};

// Works on single UTF-16 units, so a character outside the first plane turns into two question
// marks. It serves for map keys and trace labels; names within one dumped key therefore have to
// differ in their ASCII letters.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Takes the units as they lie in memory, two bytes each, and adds no terminator. Callers that want
// one write it into the literal and give the length, since a view made without a length stops at
// the first zero: "Flashdisk" with 10 units gives 20 bytes.
std::vector<BYTE> Wide(std::u16string_view s) {
  const auto* b = reinterpret_cast<const BYTE*>(s.data());
  return std::vector<BYTE>(b, b + s.size() * 2);
}

// Everything below a root, as the CE calls enumerate it: "path|value" to the
// value, and "path|" for each key.
void Dump(HKEY key, const std::string& path, std::map<std::string, Stored>* out) {
  (*out)[path + "|"] = Stored{};
  // The sizes go in as capacities and come back as lengths, so they are set afresh in each round.
  // The index runs up until the call fails.
  for (DWORD i = 0;; ++i) {
    WCHAR name[300];
    DWORD name_size = 300;
    DWORD type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    (*out)[path + "|" + Narrow(name)] = Stored{type, std::vector<BYTE>(data, data + size)};
  }
  // The second pass goes depth first and keeps one open handle for each level until everything
  // below it is listed.
  for (DWORD i = 0;; ++i) {
    WCHAR name[300];
    DWORD name_size = 300;
    if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY sub = nullptr;
    // The assertion macros return from the function they stand in, which is why this one returns
    // nothing and fills a map passed by pointer.
    ASSERT_EQ(RegOpenKeyExW(key, name, 0, 0, &sub), ERROR_SUCCESS);
    Dump(sub, path + "\\" + Narrow(name), out);
    RegCloseKey(sub);
  }
}

// The map is sorted by path, so two dumps are equal whatever order the values were enumerated in.
std::map<std::string, Stored> DumpAll() {
  std::map<std::string, Stored> out;
  Dump(HKEY_LOCAL_MACHINE, "HKLM", &out);
  Dump(HKEY_CURRENT_USER, "HKCU", &out);
  return out;
}

// Returns the first error met, from opening the key or from reading the value. When the key does
// not open, the output is left as it was.
LONG Query(HKEY root, LPCWSTR path, LPCWSTR name, Stored* v) {
  HKEY key = nullptr;
  LONG r = RegOpenKeyExW(root, path, 0, 0, &key);
  if (r != ERROR_SUCCESS) return r;
  BYTE data[1024];
  DWORD size = sizeof data;
  r = RegQueryValueExW(key, name, nullptr, &v->type, data, &size);
  // The size counts only on success. After ERROR_MORE_DATA it would be the size needed, which is
  // larger than the buffer.
  v->data.assign(data, data + (r == ERROR_SUCCESS ? size : 0));
  RegCloseKey(key);
  return r;
}

// Lets a test leave out the error text while the importer still gets a string to write to.
bool Import(const std::string& text, std::string* error = nullptr) {
  std::string ignored;
  return sim::os::RegistryImportText(text, error != nullptr ? error : &ignored);
}

// The test framework builds a new fixture for each test, so each one starts on its own board and
// sees no keys from another.
class RegFileTest : public ::testing::Test {
 protected:
  ScopedBoard board_;
};

TEST_F(RegFileTest, ImportReadsEveryForm) {
  std::string error;
  ASSERT_TRUE(
      Import("REGEDIT4\r\n"
             "; the platform's registry\r\n"
             "\r\n"
             "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\Profiles\\SDMemory0]   ; first card\r\n"
             "\"Name\"=\"Flashdisk\"\r\n"
             "\"Folder\"=\"Flash \\\"Disk\\\" \\\\ one; two\"\r\n"
             "@=\"default\"\r\n"
             "\"Count\"=dword:0000001f\r\n"
             "\"Short\"=dword:1F\r\n"
             "\"Bytes\"=hex:01,02,\\\r\n"
             "  ff ,  10\r\n"
             "\"NoBytes\"=hex:\r\n"
             "\"Multi\"=hex(7):61,62,00,63,00,00\r\n"
             "\"Expand\"=hex(2):25,77,69,6e,64,69,72,25,00\r\n"
             "\"Odd\"=hex(1234abcd):de,ad\r\n"
             "\"Path\"=\"\\Windows\\x.dll\"\r\n"
             "\"CeMulti\"=multi_sz:\"one\",\\\r\n"
             "    \"two\"\r\n"
             "\r\n"
             "[hkey_current_user\\ControlPanel\\Appearance]\r\n"
             "\"RegCount\"=dword:00000009\r\n",
             &error))
      << error;
  const HKEY lm = HKEY_LOCAL_MACHINE;
  const LPCWSTR key = u"System\\StorageManager\\Profiles\\SDMemory0";
  // The hex forms of string types hold one byte for each character and are widened on import: the
  // six bytes of "Multi" become six units, 12 bytes. Binary and unknown types keep their bytes
  // unchanged. Dwords are read as hex and stored low byte first, so 1F gives 1f 00 00 00.
  // "CeMulti" gets a terminator after each string and one more at the end: 4 + 4 + 1 = 9 units.
  const struct {
    LPCWSTR name;
    Stored expected;
  } cases[] = {
      {u"Name", {REG_SZ, Wide(std::u16string_view(u"Flashdisk\0", 10))}},
      {u"Folder", {REG_SZ, Wide(std::u16string_view(u"Flash \"Disk\" \\ one; two\0", 24))}},
      {u"", {REG_SZ, Wide(std::u16string_view(u"default\0", 8))}},
      {u"Count", {REG_DWORD, {0x1f, 0, 0, 0}}},
      {u"Short", {REG_DWORD, {0x1f, 0, 0, 0}}},
      {u"Bytes", {REG_BINARY, {1, 2, 0xff, 0x10}}},
      {u"NoBytes", {REG_BINARY, {}}},
      {u"Multi", {REG_MULTI_SZ, Wide(std::u16string_view(u"ab\0c\0\0", 6))}},
      {u"Expand", {REG_EXPAND_SZ, Wide(std::u16string_view(u"%windir%\0", 9))}},
      {u"Odd", {0x1234abcd, {0xde, 0xad}}},
      // A backslash before anything but '\' or '"' stands for itself.
      {u"Path", {REG_SZ, Wide(std::u16string_view(u"\\Windows\\x.dll\0", 15))}},
      {u"CeMulti", {REG_MULTI_SZ, Wide(std::u16string_view(u"one\0two\0\0", 9))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    Stored v;
    ASSERT_EQ(Query(lm, key, c.name, &v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, c.expected.type);
    EXPECT_EQ(v.data, c.expected.data);
  }
  // The root was written in lower case in the text, so root names match without case as well.
  Stored v;
  ASSERT_EQ(Query(HKEY_CURRENT_USER, u"ControlPanel\\Appearance", u"RegCount", &v), ERROR_SUCCESS);
  EXPECT_EQ(v.data, (std::vector<BYTE>{9, 0, 0, 0}));
}

TEST_F(RegFileTest, ImportDeletesValuesAndKeys) {
  ASSERT_TRUE(
      Import("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"x\"=dword:1\n[HKEY_LOCAL_MACHINE\\A]\n"
             "\"keep\"=dword:2\n\"drop\"=dword:3\n"));
  // Removes a whole branch, then a single value. The last section deletes a key that was never
  // there, and the import must still succeed.
  ASSERT_TRUE(
      Import("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A\\B]\n[HKEY_LOCAL_MACHINE\\A]\n"
             "\"drop\"=-\n[-HKEY_LOCAL_MACHINE\\Never\\There]\n"));
  Stored v;
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"A\\B", u"x", &v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"A", u"drop", &v), ERROR_FILE_NOT_FOUND);
  // A second import changes only what it names; the rest of the key stays.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"A", u"keep", &v), ERROR_SUCCESS);
}

TEST_F(RegFileTest, AFaultyFileNamesItsLineAndChangesNothing) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"REGEDIT4\n\"a\"=dword:1\n", "line 2"},
      {"REGEDIT4\n[HKEY_NOWHERE\\X]\n", "line 2"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\n", "line 2"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:123456789\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\n\"a\"=hex:1,2g\n", "line 4"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex:01,\\\n  02,\\\n  zz\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a=\"b\"\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\" c\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\" \"b\"\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=sz:b\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex(q):00\n", "line 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\nname=dword:1\n", "line 3"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(Import(c.text, &error));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
  }
  HKEY key = nullptr;
  // Many of the texts open this key correctly before their faulty line. Its absence shows that
  // nothing is applied when a later line fails.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"X", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFileTest, ImportFileReportsAMissingFile) {
  std::string error;
  EXPECT_FALSE(sim::os::RegistryImportFile(board_.dir() + "/none.reg", &error));
  // The message has to name the file, as there is no line to point to.
  EXPECT_NE(error.find("none.reg"), std::string::npos);
}

TEST_F(RegFileTest, ExportShowsTheRegistryAsRegedit4) {
  // The text has no REGEDIT4 line, and the import takes it all the same.
  ASSERT_TRUE(Import("[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Backlight]\n\"Dll\"=\"bkl.dll\"\n"));
  const std::string text = sim::os::RegistryExportText();
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  // The test never wrote this key: a new board already has it. The line break before the bracket
  // makes sure that the match starts a line.
  EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"ProcessorSkew\"=dword:6d783675\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Backlight]\n\"Dll\"=\"bkl.dll\"\n"),
            std::string::npos)
      << text;
}

TEST_F(RegFileTest, ExportImportsBackToTheSameRegistry) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Round\\Trip", 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The values stored below include awkward ones: text without a terminator, text with a line
  // break, a REG_DWORD of two bytes and types without a name. All must come back with the same
  // type and bytes.
  auto set = [&](LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  };
  // The cast wraps at 256, so the data runs from 0 to 255 and then from 0 to 43. That covers every
  // byte value in one long entry.
  std::vector<BYTE> long_binary;
  for (int i = 0; i < 300; ++i) long_binary.push_back(static_cast<BYTE>(i));
  set(u"Escapes \"quoted\" \\ name", REG_SZ,
      Wide(std::u16string_view(u"C:\\path \"x\" ; not a comment\0", 28)));
  set(u"", REG_SZ, Wide(std::u16string_view(u"default\0", 8)));
  set(u"Empty", REG_SZ, Wide(std::u16string_view(u"\0", 1)));
  set(u"NoTerminator", REG_SZ, Wide(u"abc"));
  set(u"NewLine", REG_SZ, Wide(std::u16string_view(u"a\nb\0", 4)));
  set(u"Unicode", REG_SZ, Wide(std::u16string_view(u"caf\u00e9 \u6e29 \U0001F600\0", 10)));
  set(u"Multi", REG_MULTI_SZ, Wide(std::u16string_view(u"\\Windows\0b \u00e9\0\0", 14)));
  set(u"EmptyMulti", REG_MULTI_SZ, Wide(std::u16string_view(u"\0\0", 2)));
  set(u"Expand", REG_EXPAND_SZ, Wide(std::u16string_view(u"%windir%\\x\0", 11)));
  set(u"Dword", REG_DWORD, {0xcd, 0xab, 0x34, 0x12});
  set(u"ShortDword", REG_DWORD, {1, 2});
  set(u"Binary", REG_BINARY, long_binary);
  set(u"NoData", REG_BINARY, {});
  set(u"None", REG_NONE, {7});
  set(u"Big", 0xFFFFFFFF, {1, 2, 3});
  RegCloseKey(key);
  // None of these three keys holds a value, so they survive only if the export writes empty keys
  // too.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Empty\\Keys\\Too", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Both are taken while the first board is attached. Once the second one exists, the same calls
  // read that one.
  const auto before = DumpAll();
  const std::string text = sim::os::RegistryExportText();

  ScopedBoard other;
  // A new board already has this branch. With it gone, whatever is found there later can only have
  // come from the imported text.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"System"), ERROR_SUCCESS);  // as provisioned
  std::string error;
  ASSERT_TRUE(Import(text, &error)) << error << "\n" << text;
  EXPECT_EQ(DumpAll(), before) << text;
  // The dump ignores the order of values; comparing the exported texts checks that as well.
  EXPECT_EQ(sim::os::RegistryExportText(), text);
}

}  // namespace
