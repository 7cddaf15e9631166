// Erasing the saved registry: which hive files go, the partition's
// protection, and a profile that does not name the flash disk's folder.
#include <filesystem>

#include "os/storage_manager.h"
#include "storage/storage_records.h"
#include "storage_support.h"

namespace storage_test {
namespace {

// What the erase returns in each case below, including those where it changes no file. The return
// value therefore tells nothing, and the tests look at files and attributes instead.
constexpr DWORD kResult = 0x80000000;

class RegistryClearTest : public StorageTest {
 protected:
  std::string Text(const std::string& rel) {
    const Bytes b = Get(rel);
    return std::string(b.begin(), b.end());
  }
  void PutText(const std::string& rel, const std::string& text) {
    Put(rel, Bytes(text.begin(), text.end()));
  }
  // Rewrites the two profile values the erase depends on. A null argument deletes the value, while
  // an empty string stores an empty one, so the tests can tell a missing value from an empty one.
  static void SetProfile(LPCWSTR name, LPCWSTR folder) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\Profiles\\RootSDCard", 0, nullptr,
                    0, 0, nullptr, &k, nullptr);
    auto set = [&](LPCWSTR value, LPCWSTR text) {
      if (text == nullptr) {
        RegDeleteValueW(k, value);
        return;
      }
      DWORD n = 0;
      while (text[n] != 0) ++n;
      // The size is in bytes and includes the terminator: FlashDisk has 9 characters, so 20 bytes
      // are stored.
      RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     (n + 1) * sizeof(WCHAR));
    };
    set(u"Name", name);
    set(u"Folder", folder);
    RegCloseKey(k);
  }
};

// All three files exist beforehand, so this also covers the replacement of an earlier
// Registry.old, whose content is lost.
TEST_F(RegistryClearTest, TheCurrentHiveBecomesTheOldOne) {
  PutText("FlashDisk/Registry.dat", "current");
  PutText("FlashDisk/Registry.bak", "backup");
  PutText("FlashDisk/Registry.old", "older");
  EXPECT_EQ(Registry_Clear(), kResult);
  EXPECT_EQ(Text("FlashDisk/Registry.old"), "current");
  EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
}

// An old hive that cannot be replaced (a folder of that name) keeps the
// current hive from moving: it is deleted all the same.
TEST_F(RegistryClearTest, ACurrentHiveThatCannotMoveIsDeleted) {
  PutText("FlashDisk/Registry.dat", "current");
  PutText("FlashDisk/Registry.bak", "backup");
  PutText("FlashDisk/Registry.old/inside.txt", "kept");
  EXPECT_EQ(Registry_Clear(), kResult);
  EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
  EXPECT_EQ(Text("FlashDisk/Registry.old/inside.txt"), "kept");
}

// Registry.old may be given up only when a current hive is there to take its place; otherwise the
// last saved copy would be lost. The backup goes in either case.
TEST_F(RegistryClearTest, WithoutACurrentHiveTheOldOneStays) {
  PutText("FlashDisk/Registry.bak", "backup");
  PutText("FlashDisk/Registry.old", "older");
  EXPECT_EQ(ErasePersistantRegistry(), kResult);
  EXPECT_EQ(Text("FlashDisk/Registry.old"), "older");
  EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
}

TEST_F(RegistryClearTest, AReadOnlyPartitionIsOpenedAndLockedAgain) {
  struct Case {
    DWORD before;
    DWORD after;
  };
  // Only a partition that was read-only is unlocked and locked again. Locking sets the read-only
  // attribute alone, so the 0x10 beside it is gone afterwards, whereas 0x10 without read-only is
  // left as it was.
  for (const Case c : {Case{PARTITION_ATTRIBUTE_READONLY, PARTITION_ATTRIBUTE_READONLY},
                       Case{PARTITION_ATTRIBUTE_READONLY | 0x10, PARTITION_ATTRIBUTE_READONLY},
                       Case{0x10, 0x10}, Case{0, 0}}) {
    SCOPED_TRACE(c.before);
    sim::board::SetFlashdiskAttributes(0);
    PutText("FlashDisk/Registry.dat", "current");
    PutText("FlashDisk/Registry.bak", "backup");
    sim::board::SetFlashdiskAttributes(c.before);
    EXPECT_EQ(Registry_Clear(), kResult);
    EXPECT_EQ(sim::board::Flashdisk().attributes, c.after);
    EXPECT_EQ(Text("FlashDisk/Registry.old"), "current");
    EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
    EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
  }
}

TEST_F(RegistryClearTest, AReadOnlyPartitionThatCannotBeOpenedKeepsItsFiles) {
  PutText("FlashDisk/Registry.dat", "current");
  PutText("FlashDisk/Registry.bak", "backup");
  sim::board::SetFlashdiskAttributes(PARTITION_ATTRIBUTE_READONLY);
  for (const std::uint64_t fault :
       {sim::board::kFaultFlashStoreMissing, sim::board::kFaultFlashOpenRefused}) {
    sim::board::SetFault(fault, true);
    const auto files = Files();
    EXPECT_EQ(Registry_Clear(), kResult);
    sim::board::SetFault(fault, false);
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(sim::board::Flashdisk().attributes, PARTITION_ATTRIBUTE_READONLY);
  }
}

// The erase switches the partition of the first store named "Flashdisk" or
// "External Storage" in the manager's order; the firmware regions are found
// on "Flashdisk" alone, wherever it is listed.
TEST_F(RegistryClearTest, TheStoreSearchGoesByTheManagersOrder) {
  constexpr unsigned kSd = 1, kExternal = 2;
  constexpr DWORD kReadOnly = PARTITION_ATTRIBUTE_READONLY;
  struct Case {
    std::vector<unsigned> order;
    bool flash_unlocked;   // the hives were erased
    DWORD external_after;  // the external store's attributes after the erase
  };
  // Listed last, the flash disk is still the one whose regions are found.
  ASSERT_TRUE(sim::os::SetStoreOrder({kExternal, kSd, 0}));
  PutText("Temp/other", "x");
  EXPECT_EQ(SaveBootloaderToFile(u"\\Temp\\b.bin"), 1u);
  for (const Case& c :
       {Case{{kSd, 0, kExternal}, true, kReadOnly | 0x10},
        Case{{kExternal, 0, kSd}, false, kReadOnly}, Case{{kSd, kExternal}, false, kReadOnly},
        Case{{kSd}, false, kReadOnly | 0x10}, Case{{0}, true, kReadOnly | 0x10}}) {
    SCOPED_TRACE(testing::Message() << c.order.size() << " stores, first " << c.order[0]);
    ASSERT_TRUE(sim::os::SetStoreOrder(c.order));
    EXPECT_EQ(sim::os::StoreOrder(), c.order);
    sim::board::SetFlashdiskAttributes(0);
    PutText("FlashDisk/Registry.dat", "current");
    sim::board::SetFlashdiskAttributes(kReadOnly);
    sim::os::SetStoreAttributes(kExternal, kReadOnly | 0x10);
    EXPECT_EQ(Registry_Clear(), kResult);
    EXPECT_EQ(Exists("FlashDisk/Registry.old"), c.flash_unlocked);
    EXPECT_EQ(sim::board::Flashdisk().attributes, kReadOnly);
    EXPECT_EQ(sim::os::StoreAttributes(kExternal), c.external_after);
    sim::board::SetFlashdiskAttributes(0);
    std::filesystem::remove(HostPath("FlashDisk/Registry.old"));
  }
  EXPECT_FALSE(sim::os::SetStoreOrder({0, 0}));
  EXPECT_FALSE(sim::os::SetStoreOrder({3}));
}

TEST_F(RegistryClearTest, AProfileWithoutTheFolderTouchesNoFile) {
  // Hive files at the root, where an empty folder part would lead.
  PutText("Registry.dat", "root hive");
  PutText("Registry.bak", "root backup");
  PutText("FlashDisk/Registry.dat", "current");
  struct Case {
    LPCWSTR name;
    LPCWSTR folder;
  };
  // The name is compared with its case: flashdisk does not match, though the folder beside it is
  // right. The other cases have a missing folder, an empty folder and a missing name.
  for (const Case c : {Case{u"flashdisk", u"FlashDisk"}, Case{u"Flashdisk", nullptr},
                       Case{u"Flashdisk", u""}, Case{nullptr, u"FlashDisk"}}) {
    SetProfile(c.name, c.folder);
    sim::board::SetFlashdiskAttributes(PARTITION_ATTRIBUTE_READONLY);
    // Taken afresh in each pass, after the profile is changed. It covers the whole tree, so the
    // hives at the root and those in FlashDisk are both watched.
    const auto files = Files();
    EXPECT_EQ(Registry_Clear(), kResult);
    EXPECT_EQ(Files(), files);
    // The partition is locked again all the same.
    EXPECT_EQ(sim::board::Flashdisk().attributes, PARTITION_ATTRIBUTE_READONLY);
  }
}

// A folder value that fills the buffer: with its terminator inside, it is
// the folder; without one, cutting it would name another folder, so it is
// taken as absent and no file is touched.
TEST_F(RegistryClearTest, AFolderValueThatFillsTheBufferWithoutTerminatorIsAbsent) {
  struct Case {
    std::size_t chars;  // 'F's stored
    DWORD bytes;        // stored length
    bool used;
  };
  for (const Case c : {Case{99, 200, true}, Case{99, 198, true}, Case{100, 200, false}}) {
    SCOPED_TRACE(c.chars);
    std::u16string folder(c.chars, u'F');
    folder.resize(100, 0);
    HKEY k = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\Profiles\\RootSDCard", 0, 0, &k);
    RegSetValueExW(k, u"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.data()), c.bytes);
    RegCloseKey(k);
    const std::string cut(99, 'F');
    PutText(cut + "/Registry.dat", "current");
    PutText("Registry.dat", "root hive");
    const auto files = Files();
    EXPECT_EQ(Registry_Clear(), kResult);
    if (c.used) {
      EXPECT_EQ(Text(cut + "/Registry.old"), "current");
    } else {
      EXPECT_EQ(Files(), files);
    }
  }
}

}  // namespace
}  // namespace storage_test

namespace storage_test {
namespace {

// The partition's protection as the file calls see it.
TEST_F(RegistryClearTest, AReadOnlyPartitionRefusesChangesToItsFiles) {
  PutText("FlashDisk/Registry.dat", "current");
  PutText("Temp/elsewhere.txt", "x");
  sim::board::SetFlashdiskAttributes(PARTITION_ATTRIBUTE_READONLY);
  const auto files = Files();
  // Reports whether the open succeeded and closes the handle at once. It opens with share mode 0,
  // so a handle left open could make a later call fail for the wrong reason.
  auto open = [](LPCWSTR path, DWORD access, DWORD disposition) {
    HANDLE h = CreateFileW(path, access, 0, nullptr, disposition, 0, nullptr);
    const bool opened = h != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(h);
    return opened;
  };
  EXPECT_TRUE(open(u"\\FlashDisk\\Registry.dat", GENERIC_READ, OPEN_EXISTING));
  EXPECT_FALSE(open(u"\\FlashDisk\\Registry.dat", GENERIC_WRITE, OPEN_EXISTING));
  EXPECT_FALSE(open(u"\\FlashDisk\\new.txt", GENERIC_WRITE, CREATE_NEW));
  // CREATE_ALWAYS empties an existing file, so it counts as a change even with read access only.
  // The lower-case folder shows that the protection ignores case in the path.
  EXPECT_FALSE(open(u"\\flashdisk\\Registry.dat", GENERIC_READ, CREATE_ALWAYS));
  EXPECT_FALSE(DeleteFileW(u"\\FlashDisk\\Registry.dat"));
  // A move out takes a file away from the partition, a move in adds one, and renaming the folder
  // would carry its files out of protection. All three are refused.
  EXPECT_FALSE(MoveFileW(u"\\FlashDisk\\Registry.dat", u"\\Temp\\moved.dat"));
  EXPECT_FALSE(MoveFileW(u"\\Temp\\elsewhere.txt", u"\\FlashDisk\\in.txt"));
  EXPECT_FALSE(MoveFileW(u"\\FlashDisk", u"\\Other"));
  EXPECT_EQ(Files(), files);
  // Outside its folder nothing changes.
  EXPECT_TRUE(open(u"\\Temp\\new.txt", GENERIC_WRITE, CREATE_NEW));
  sim::board::SetFlashdiskAttributes(0);
  // The same delete that failed above now works, so the attribute was what stopped it.
  EXPECT_TRUE(DeleteFileW(u"\\FlashDisk\\Registry.dat"));
}

}  // namespace
}  // namespace storage_test
