// The image identifier file and the bootloader version in the registry.
#include <cstring>
#include <filesystem>

#include "storage_support.h"

namespace storage_test {
namespace {

class ImageIdTest : public StorageTest {
 protected:
  // Returns the text and passes the export's return value out through result. The 0xCC fill makes
  // bytes the export left alone visible; the last byte must be zero even for a short identifier.
  std::string Id(DWORD* result) {
    BYTE buffer[64];
    std::memset(buffer, 0xCC, sizeof buffer);
    *result = GetImageId(buffer);
    EXPECT_EQ(buffer[63], 0);
    return std::string(reinterpret_cast<const char*>(buffer));
  }
  static std::u16string Version() {
    WCHAR text[100];
    for (WCHAR& c : text) c = 0xCCCC;
    EXPECT_EQ(GetRegistryBootloaderVersion(text), 1u);
    return std::u16string(text);
  }
  // Stores exactly size bytes and adds no terminator, so a caller can leave the terminator out.
  // The size counts bytes, not characters.
  static void SetVersion(const BYTE* data, DWORD size) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\QMV\\BOOT", 0, nullptr, 0, 0, nullptr, &k,
                    nullptr);
    RegSetValueExW(k, u"_Bootloader", 0, REG_SZ, data, size);
    RegCloseKey(k);
  }
};

TEST_F(ImageIdTest, TheIdentifierWithoutItsLineEnds) {
  DWORD result = 0;
  EXPECT_EQ(Id(&result), "KESTRA-CE7-20261201-0017");
  EXPECT_EQ(result, 1u);
  struct Case {
    std::string file;
    std::string id;
  };
  // Only line ends at the end are dropped: the inner \r of 12\r34 stays. A file of line ends alone
  // gives an empty text and still returns 1, and 100 characters are cut to 63 to leave room for
  // the terminator.
  for (const Case& c :
       {Case{"1234\r\n", "1234"}, Case{"1234", "1234"}, Case{"\r\n\n", ""},
        Case{"12\r34\n\r", "12\r34"}, Case{std::string(100, 'x'), std::string(63, 'x')}}) {
    Put("windows/uuidfile", Bytes(c.file.begin(), c.file.end()));
    EXPECT_EQ(Id(&result), c.id);
    EXPECT_EQ(result, 1u);
  }
  BYTE second[64] = {};
  EXPECT_EQ(Get_ImageID(second), 1u);
  std::filesystem::remove(HostPath("windows/uuidfile"));
  // Without the file the buffer still gets a readable text, so only the return value tells failure
  // from success.
  EXPECT_EQ(Id(&result), "not set");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(GetImageId(nullptr), 0u);
}

TEST_F(ImageIdTest, TheBootloaderVersionFromTheRegistry) {
  EXPECT_EQ(Version(), u"1.4.2");
  // Stored without a terminator and filling the buffer: cut to 99 characters.
  const std::u16string full(100, u'7');
  SetVersion(reinterpret_cast<const BYTE*>(full.data()), 200);
  EXPECT_EQ(Version(), std::u16string(99, u'7'));
  // Longer than the buffer: not taken.
  const std::u16string longer(150, u'8');
  // 300 bytes exceed the 200 of the caller's buffer. The text comes back empty, while the return
  // value, checked in Version, is still 1.
  SetVersion(reinterpret_cast<const BYTE*>(longer.data()), 300);
  EXPECT_EQ(Version(), u"");
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\QMV\\BOOT");
  EXPECT_EQ(Version(), u"");
}

}  // namespace
}  // namespace storage_test
