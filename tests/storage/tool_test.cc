// kestra registry and kestra firmware, run as a separate process on the
// test's board with host files.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/storage_manager.h"
#include "storage_support.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using kestra_test::RunKestra;

// The host's files sit in a directory apart from the board, and each test gets a new pair. The
// tool runs as a child on board_.dir(), while the test process works on the same board through sim
// calls: what one sets, the other sees, such as the store order or a fault.
class StorageToolTest : public ::testing::Test {
 protected:
  void SetUp() override { host_ = kestra_test::TempDirectory("files"); }
  void TearDown() override { fs::remove_all(host_); }
  std::string File(const char* name) const { return host_ + "/" + name; }
  void Write(const char* name, const Bytes& bytes) const {
    // The stream is a temporary, so the file is closed at the end of the statement, before the
    // tool opens it.
    std::ofstream(File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const char* name) const {
    std::ifstream in(File(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  kestra_test::ScopedBoard board_;
  std::string host_;
};

TEST_F(StorageToolTest, IdAndBootloaderVersion) {
  auto id = RunKestra(board_.dir(), "firmware id");
  EXPECT_EQ(id.status, 0) << id.out;
  EXPECT_EQ(id.out, "KESTRA-CE7-20261201-0017\n");
  id = RunKestra(board_.dir(), "firmware id --json");
  EXPECT_EQ(id.out, "{\"id\": \"KESTRA-CE7-20261201-0017\", \"set\": true}\n");
  const auto version = RunKestra(board_.dir(), "firmware bootloader-version --json");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "{\"bootloader_version\": \"1.4.2\"}\n");
  // The id depends on this file: without it the command fails and says so, rather than printing an
  // empty id.
  fs::remove(board_.dir() + "/fs/windows/uuidfile");
  id = RunKestra(board_.dir(), "firmware id");
  EXPECT_EQ(id.status, 1) << id.out;
  EXPECT_NE(id.out.find("not set"), std::string::npos);
}

TEST_F(StorageToolTest, RegionsRoundTripThroughHostFiles) {
  // Exactly the size of the bootloader region, so the region saved later has to equal this pattern
  // to its last byte.
  Write("boot.bin", Pattern(0x80000, 21));
  // Not a whole number of 512-byte sectors: 195 sectors hold 99,840 bytes, and 160 are left for
  // the next one.
  Write("os.nb0", Pattern(100000, 22));
  // The order matters: each verify compares with what the update before it wrote, and the save
  // reads the bootloader back.
  for (const char* line :
       {"firmware update bootloader FILE/boot.bin", "firmware verify bootloader FILE/boot.bin",
        "firmware update image FILE/os.nb0", "firmware verify image FILE/os.nb0",
        "firmware save bootloader FILE/saved.bin"}) {
    std::string args = line;
    // FILE stands for the host directory, which is known only at run time.
    args.replace(args.find("FILE"), 4, host_);
    const auto run = RunKestra(board_.dir(), args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.out;
    // Not a terminal: no progress bar.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
  }
  EXPECT_EQ(Read("saved.bin"), Pattern(0x80000, 21));
  // The host files stay as they were, and nothing is left on the board.
  EXPECT_EQ(Read("boot.bin"), Pattern(0x80000, 21));
  EXPECT_TRUE(fs::is_empty(board_.dir() + "/fs/Temp"));
}

TEST_F(StorageToolTest, FailuresAndUsageErrors) {
  Write("short.bin", Pattern(1000, 23));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // Status 1 is a command that was understood but failed, 2 a command line that is wrong in
  // itself. The save names short.bin because it is there already and must not be overwritten.
  for (const Case& c :
       {Case{"firmware update bootloader " + File("short.bin"), 1, "UpdateBootloader"},
        Case{"firmware verify image " + File("short.bin"), 1, "differs"},
        Case{"firmware update image " + File("missing.nb0"), 1, "no such file"},
        Case{"firmware save image " + File("short.bin"), 1, "exists already"},
        Case{"firmware save kernel " + File("x"), 2, "REGION"},
        Case{"firmware update image", 2, "FILE"}, Case{"firmware", 2, "a command is needed"},
        Case{"registry", 2, "save, clear"}, Case{"registry erase", 2, "unknown command 'erase'"}}) {
    const auto run = RunKestra(board_.dir(), c.args);
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
  }
  EXPECT_EQ(RunKestra(board_.dir(), "firmware --help").status, 0);
  EXPECT_EQ(RunKestra(board_.dir(), "registry --help").status, 0);
}

// The stores in the manager's order, which the tool sets for the board.
TEST_F(StorageToolTest, StoresAreListedInTheOrderTheBoardSets) {
  auto run = RunKestra(board_.dir(), "stores");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_LT(run.out.find("\"SD Memory Card\""), run.out.find("\"Flashdisk\""));
  EXPECT_LT(run.out.find("\"Flashdisk\""), run.out.find("\"External Storage\""));
  // The numbers name stores, not places in the list above: 2 is External Storage and 0 the store
  // on DSK1:, though the SD card is listed first. A store left out of the order is left out of the
  // listing, hence two entries.
  EXPECT_EQ(RunKestra(board_.dir(), "stores order 2 0").status, 0);
  EXPECT_EQ(sim::os::StoreOrder(), (std::vector<unsigned>{2, 0}));
  const auto json = kestra_test::KestraJson(board_.dir(), "stores --json");
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["name"], "External Storage");
  EXPECT_EQ(json[1]["device"], "DSK1:");
  // A store named twice, a number with no store and a word: each is a usage error.
  for (const char* bad : {"stores order 0 0", "stores order 3", "stores order x"}) {
    EXPECT_EQ(RunKestra(board_.dir(), bad).status, 2) << bad;
  }
  EXPECT_EQ(sim::os::StoreOrder(), (std::vector<unsigned>{2, 0})) << "a bad order changes nothing";
  // Without numbers the order becomes empty, and the listing is then empty too rather than going
  // back to the first one.
  EXPECT_EQ(RunKestra(board_.dir(), "stores order").status, 0);
  EXPECT_TRUE(sim::os::StoreOrder().empty());
  EXPECT_EQ(RunKestra(board_.dir(), "stores --json").out, "[]\n");
}

TEST_F(StorageToolTest, RegistrySaveAndClear) {
  auto run = RunKestra(board_.dir(), "registry save");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(board_.dir() + "/fs/FlashDisk/Registry.dat"));
  run = RunKestra(board_.dir(), "registry clear");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(fs::exists(board_.dir() + "/fs/FlashDisk/Registry.dat"));
  EXPECT_TRUE(fs::exists(board_.dir() + "/fs/FlashDisk/Registry.old"));
  // A writer that does not answer: the save reports it (after the wait,
  // shortened by the board's time scale).
  sim::board::SetTimeScale(1000);
  // The fault is kept with the board, so it reaches the tool's process although this one sets it.
  sim::board::SetFault(sim::board::kFaultRegistryWriterSilent, true);
  run = RunKestra(board_.dir(), "registry save");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("wrote no hive"), std::string::npos) << run.out;
  sim::board::SetFault(sim::board::kFaultRegistryWriterSilent, false);
  // A late writer is a process of the board of its own: its hive lands after
  // the saver gave up and ended.
  fs::remove(board_.dir() + "/fs/FlashDisk/Registry.dat");
  sim::board::SetTimeScale(100);
  sim::board::SetFault(sim::board::kFaultRegistryWriterLate, true);
  run = RunKestra(board_.dir(), "registry save");
  bool landed = false;
  // The status of the save is not checked, as what counts is the hive that lands later. The loop
  // looks for it up to 500 times, 10 ms apart, so for about 5 seconds.
  for (int i = 0; i < 500 && !landed; ++i) {
    landed = fs::exists(board_.dir() + "/fs/FlashDisk/Registry.dat");
    if (!landed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(landed) << run.out;
  sim::board::SetFault(sim::board::kFaultRegistryWriterLate, false);
  sim::board::SetTimeScale(1);
}

}  // namespace
}  // namespace storage_test
