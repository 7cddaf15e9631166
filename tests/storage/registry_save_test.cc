// Saving the registry against the registry writer in each of its modes, and
// the save counters.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "storage_support.h"

namespace storage_test {
namespace {

constexpr DWORD kResult = 0x80000000;

class RegistrySaveTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Ten seconds of the saver's wait pass in 100 ms.
    sim::board::SetTimeScale(100);
  }

  static void SetCount(HKEY root, LPCWSTR key, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, u"RegCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(k);
  }
  // The counter, or -1 when the key or the value is missing.
  static long long Count(HKEY root, LPCWSTR key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, 0, &k) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG r =
        RegQueryValueExW(k, u"RegCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? value : -1;
  }
  static bool IsSet(LPCWSTR event) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, event);
    const bool set = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return set;
  }
  std::string Hive(const char* name) {
    const Bytes b = Get(std::string("FlashDisk/") + name);
    return std::string(b.begin(), b.end());
  }
  // Waits (real time) for the writer's answer to land.
  static bool AwaitAnswer(DWORD ms) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, u"REGISTRYWRITEEND");
    const bool came = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    CloseHandle(h);
    return came;
  }
};

TEST_F(RegistrySaveTest, CountersShareOneVariable) {
  struct Case {
    long long machine_before;  // -1: no value; -2: no key
    long long user_before;
    long long machine_after;
    long long user_after;
  };
  for (const Case c : {Case{5, -1, 6, 7}, Case{5, 9, 6, 10}, Case{-1, -1, 1, 2},
                       Case{-2, -1, -1, 1}, Case{-2, 3, -1, 4}, Case{-1, 9, 1, 10}}) {
    SCOPED_TRACE(testing::Message() << c.machine_before << " " << c.user_before);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Platform");
    RegDeleteKeyW(HKEY_CURRENT_USER, u"ControlPanel\\Appearance");
    if (c.machine_before != -2) {
      HKEY k = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Platform", 0, nullptr, 0, 0, nullptr, &k, nullptr);
      RegCloseKey(k);
    }
    if (c.machine_before >= 0) SetCount(HKEY_LOCAL_MACHINE, u"Platform", c.machine_before);
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Appearance", 0, nullptr, 0, 0, nullptr, &k,
                    nullptr);
    RegCloseKey(k);
    if (c.user_before >= 0) {
      SetCount(HKEY_CURRENT_USER, u"ControlPanel\\Appearance", c.user_before);
    }
    EXPECT_EQ(Registry_Save(), kResult);
    EXPECT_EQ(Count(HKEY_LOCAL_MACHINE, u"Platform"), c.machine_after);
    EXPECT_EQ(Count(HKEY_CURRENT_USER, u"ControlPanel\\Appearance"), c.user_after);
  }
}

TEST_F(RegistrySaveTest, APromptWriterWritesTheHiveBeforeTheSaveReturns) {
  EXPECT_EQ(Registry_Save(), kResult);
  const std::string first = Hive("Registry.dat");
  EXPECT_EQ(first.rfind("REGEDIT4", 0), 0u);
  EXPECT_NE(first.find("\"RegCount\"=dword:00000001"), std::string::npos) << first;
  EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
  EXPECT_FALSE(IsSet(u"REGISTRYWRITEEND"));
  // The writer took the permission with the request.
  EXPECT_FALSE(IsSet(u"ALLOWREGISTRYWRITE"));
  // The second name is the same call; the earlier hive is kept as the backup.
  EXPECT_EQ(WriteRegistry(), kResult);
  EXPECT_EQ(Hive("Registry.bak"), first);
  EXPECT_NE(Hive("Registry.dat").find("\"RegCount\"=dword:00000002"), std::string::npos);
}

TEST_F(RegistrySaveTest, ASilentWriterCostsTheSaveItsWaitAndNoMore) {
  sim::board::SetFault(sim::board::kFaultRegistryWriterSilent, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Registry_Save(), kResult);
  // Ten simulated seconds at least (100 ms at this board's time scale).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
  EXPECT_FALSE(IsSet(u"REGISTRYWRITEEND"));
  EXPECT_TRUE(IsSet(u"ALLOWREGISTRYWRITE"));
  EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  EXPECT_EQ(Count(HKEY_LOCAL_MACHINE, u"Platform"), 1);
}

TEST_F(RegistrySaveTest, ALateAnswerDoesNotEndTheNextSave) {
  sim::board::SetFault(sim::board::kFaultRegistryWriterLate, true);
  EXPECT_EQ(Registry_Save(), kResult);
  // The saver gave up before the writer got to it.
  EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  EXPECT_FALSE(IsSet(u"REGISTRYWRITEEND"));
  ASSERT_TRUE(AwaitAnswer(5000));
  EXPECT_NE(Hive("Registry.dat").find("\"RegCount\"=dword:00000001"), std::string::npos);
  // The late answer is still set when the next save starts; that save waits
  // for its own hive all the same. In real time, so the prompt writer's
  // 50 ms are longer than a save that would not wait.
  sim::board::SetFault(sim::board::kFaultRegistryWriterLate, false);
  sim::board::SetTimeScale(1);
  ASSERT_TRUE(IsSet(u"REGISTRYWRITEEND"));
  EXPECT_EQ(Registry_Save(), kResult);
  EXPECT_NE(Hive("Registry.dat").find("\"RegCount\"=dword:00000002"), std::string::npos);
  EXPECT_NE(Hive("Registry.bak").find("\"RegCount\"=dword:00000001"), std::string::npos);
}

// The writer replaces the hive so that there is a "Registry.dat" at every
// moment, with the hive before it as "Registry.bak": a kill at any point
// leaves a hive to boot from. Watched from a second thread over many saves.
TEST_F(RegistrySaveTest, ThereIsAHiveAtEveryMomentOfASave) {
  // Ten times real time, not a hundred: on a loaded machine the writer may
  // take longer than the save's wait at a hundred (a tenth of a second),
  // and a save it did not answer would leave the counts below one short.
  sim::board::SetTimeScale(10);
  ASSERT_EQ(Registry_Save(), kResult);
  const std::string dat = HostPath("FlashDisk/Registry.dat");
  std::atomic<bool> done{false};
  std::atomic<long> missing{0};
  std::thread watcher([&] {
    while (!done.load()) missing += ::access(dat.c_str(), F_OK) == 0 ? 0 : 1;
  });
  for (int i = 0; i < 100; ++i) Registry_Save();
  done = true;
  watcher.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_NE(Hive("Registry.dat").find("\"RegCount\"=dword:00000065"), std::string::npos);
  EXPECT_NE(Hive("Registry.bak").find("\"RegCount\"=dword:00000064"), std::string::npos);
}

// A save and then an erase, with the writer in each mode.
class SaveAndEraseTest : public RegistrySaveTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveAndEraseTest, EndsWithTheHivesTheWriterLeft) {
  const std::string mode = GetParam();
  if (mode != "prompt") sim::board::SetFault(sim::board::FindFault(GetParam())->fault, true);
  Put("FlashDisk/Registry.dat", {'o', 'l', 'd'});
  EXPECT_EQ(Registry_Save(), kResult);
  EXPECT_EQ(Registry_Clear(), kResult);
  if (mode == "registry-writer-late") {
    ASSERT_TRUE(AwaitAnswer(5000));
  }
  const std::string old = Hive("Registry.old");
  if (mode == "prompt") {
    // The writer's hive went to the old name; its backup was deleted.
    EXPECT_EQ(old.rfind("REGEDIT4", 0), 0u);
    EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  } else if (mode == "registry-writer-silent") {
    EXPECT_EQ(old, "old");
    EXPECT_FALSE(Exists("FlashDisk/Registry.dat"));
  } else {
    // A late writer lays its hive down after the erase.
    EXPECT_EQ(old, "old");
    EXPECT_EQ(Hive("Registry.dat").rfind("REGEDIT4", 0), 0u);
  }
  EXPECT_FALSE(Exists("FlashDisk/Registry.bak"));
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveAndEraseTest,
                         ::testing::Values("prompt", "registry-writer-late",
                                           "registry-writer-silent"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace storage_test
