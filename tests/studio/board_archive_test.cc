// kestra board save and restore: a board restored is the board as it was,
// sparse files stay sparse, and archives that are not a whole board of ours
// are refused without leaving a board behind.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/snapshot.h"
#include "board/ttl_port.h"
#include "platform/coredll.h"
#include "saved_board.h"
#include "support/child_process.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace kestra_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a board puts out and holds, as the tool and its files show it.
std::vector<std::string> Observed(const std::string& dir) {
  std::vector<std::string> seen;
  for (const char* command :
       {"pins --json", "clocks --json", "rails --json", "touch show --json",
        "sensor temperature --json", "board export-reg", "power-log --json"}) {
    seen.push_back(std::string(command) + ": " + RunKestraStdout(dir, command).out);
  }
  nlohmann::json show = KestraJson(dir, "board show --json");
  // The directory differs between a board and its restored copy, so it is left out of the
  // comparison.
  show.erase("directory");
  seen.push_back("board show: " + show.dump());
  std::error_code ec;
  // With an error_code nothing is thrown: a missing fs directory, or an error on the way, ends the
  // walk.
  for (fs::recursive_directory_iterator it(fs::path(dir) / "fs", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file()) {
      seen.push_back(it->path().lexically_relative(dir).string() + ": " + ReadFile(it->path()));
    }
  }
  seen.push_back("flash.img: " + ReadFile(fs::path(dir) / "flash.img"));
  return seen;
}

// A board moved away from its defaults in every part that is saved.
void Shape(const std::string& dir) {
  for (const char* command :
       {"opp set 396000000", "gpio output 19 1", "gpio drive 21 1", "sensor temperature 61250",
        "touch press 100 200 300", "adc input 2 1234", "ttl drive 0x00F0 0x00FF",
        "backlight set 40", "registry save", "board fault pmic-nak on", "board time-scale 9"}) {
    // Each command is a process of its own, so whatever it sets has to be kept by the board, not
    // by the tool.
    const ToolRun r = RunKestra(dir, command);
    EXPECT_EQ(r.status, 0) << command << ": " << r.out;
  }
  const std::string boot = TempDirectory("bootloader") + "/boot.bin";
  std::string image(524288, '\0');
  // One byte other than zero in each 4096-byte page, a different one per page: 1 at offset 0, 2 at
  // 4096, up to 128 in the last of the 128 pages. Without the + 1 the first page would hold only
  // zeros.
  for (std::size_t i = 0; i < image.size(); i += 4096) image[i] = static_cast<char>(i / 4096 + 1);
  WriteFile(boot, image);
  const ToolRun r = RunKestra(dir, "firmware update bootloader " + boot);
  EXPECT_EQ(r.status, 0) << r.out;
  fs::remove_all(fs::path(boot).parent_path());
  WriteFile(fs::path(dir) / "fs/windows/notes.txt", "kept with the board\n");
}

// One shaped and saved board serves the whole suite, as it takes many tool runs to make. Archive()
// dereferences archive_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
class SavedBoardTest : public RestoredBoard {
 protected:
  static void SetUpTestSuite() { archive_ = new BoardArchive(Shape); }
  static void TearDownTestSuite() {
    delete archive_;
    archive_ = nullptr;
  }
  const BoardArchive& Archive() override { return *archive_; }
  static BoardArchive* archive_;
};
BoardArchive* SavedBoardTest::archive_ = nullptr;

TEST_F(SavedBoardTest, RestoresTheBoardAsItWas) {
  // The tool reads the library's view in both: each gets the same reads.
  const std::vector<std::string> source = Observed(Archive().source());
  const std::vector<std::string> restored = Observed(dir());
  ASSERT_EQ(source.size(), restored.size());
  for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ(restored[i], source[i]);
  // 9 is the time scale Shape set; here the test process reads it from the restored board itself,
  // not through the tool.
  EXPECT_EQ(sim::board::TimeScale(), 9u);
  const nlohmann::json pin = KestraJson(dir(), "gpio get 19 --json");
  EXPECT_EQ(pin["level"], 1);
}

TEST_F(SavedBoardTest, RestoredLocksAndObjectsAreFree) {
  // The save held the board's locks: a restored board has them free, and a
  // process attaching takes register locks and named objects at once.
  const ToolRun r = RunKestra(dir(), "gpio set 19 0");
  EXPECT_EQ(r.status, 0) << r.out;
  // A new mutex belongs to its creator, who may wait on it again. Had the name come back from the
  // saved board with an owner, TRUE would be ignored and the wait below would time out.
  HANDLE m = CreateMutexW(nullptr, TRUE, u"STUDIO_RESTORED");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  CloseHandle(m);
}

// Bytes the file takes on disk, not its length: st_blocks counts units of 512 bytes whatever the
// file system's block size. If stat fails the result is the largest value, so a check for less
// than a limit fails too.
std::uint64_t Allocated(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : ~0ull;
}

TEST(BoardArchive, NewBoardStaysSmallAndSparse) {
  ScopedBoard board;
  const std::string scratch = TempDirectory("sparse");
  const std::string archive = scratch + "/new.tar.zst";
  const ToolRun saved = RunKestra(board.dir(), "board save " + archive);
  ASSERT_EQ(saved.status, 0) << saved.out;
  EXPECT_LT(fs::file_size(archive), 4u << 20);
  const ToolRun restored =
      RunKestra(board.dir(), "board restore " + archive + " " + scratch + "/b");
  ASSERT_EQ(restored.status, 0) << restored.out;
  for (const char* name : {"areas.bin", "phys.bin"}) {
    const fs::path file = fs::path(scratch) / "b" / name;
    // The length has to match the original while the space used stays under 8 MiB: holes must come
    // back as holes, not as written zeros.
    EXPECT_EQ(fs::file_size(file), fs::file_size(fs::path(board.dir()) / name)) << name;
    EXPECT_LT(Allocated(file), 8u << 20) << name;
  }
  fs::remove_all(scratch);
}

TEST(BoardArchive, ExistingDirectoryNeedsForce) {
  ScopedBoard board;
  // The time scale tells which board a directory holds: 4 is the saved one, 1 a newly created one.
  // It has to stay 1 after the refusal and become 4 with --force.
  sim::board::SetTimeScale(4);
  const std::string scratch = TempDirectory("force");
  const std::string archive = scratch + "/b.tar.zst";
  ASSERT_EQ(RunKestra(board.dir(), "board save " + archive).status, 0);
  const std::string other = scratch + "/other";
  ASSERT_EQ(RunKestra(other, "board create " + other).status, 0);
  const ToolRun refused = RunKestra(other, "board restore " + archive + " " + other);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("--force"), std::string::npos) << refused.out;
  EXPECT_EQ(KestraJson(other, "board show --json")["time_scale"], 1);
  const ToolRun forced = RunKestra(other, "board restore " + archive + " " + other + " --force");
  EXPECT_EQ(forced.status, 0) << forced.out;
  EXPECT_EQ(KestraJson(other, "board show --json")["time_scale"], 4);
  // --force replaces a board, never a directory of other things.
  const std::string keep = scratch + "/keep";
  fs::create_directories(keep);
  WriteFile(keep + "/mine.txt", "mine");
  const ToolRun kept = RunKestra(other, "board restore " + archive + " " + keep + " --force");
  EXPECT_EQ(kept.status, 1) << kept.out;
  EXPECT_EQ(ReadFile(keep + "/mine.txt"), "mine");
  fs::remove_all(scratch);
}

// An archive written entry by entry, for the forms a board archive never has.
struct Entry {
  std::string name;
  std::string bytes;
  unsigned type = AE_IFREG;
  std::string link;  // symlink target or hardlink source
  // A hard link is no file type in libarchive but a field of an otherwise regular entry, hence a
  // flag beside type.
  bool hardlink = false;
};

void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  // The container is well formed, zstd around pax, so that a refusal comes from the entries and
  // not from a damaged file.
  archive_write_add_filter_zstd(a);
  archive_write_set_format_pax(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // The size is part of the header, so it has to be set before the header is written.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    archive_write_header(a, entry);
    if (!e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// With this entry first, an archive is taken for a board archive and checked further, so the
// refusal names the missing list or the bad path. Without it the message is "not a board archive".
const Entry kMark{"KESTRA-BOARD", "kestra board archive 1\n"};

// The files of a directory, by name.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is read in no fixed order; sorted, two listings can be compared.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test starts from one good archive in a scratch directory. The board it was saved from lives
// only as long as SetUp runs.
class RefusedArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = TempDirectory("refused");
    good_ = scratch_ + "/good.tar.zst";
    ScopedBoard board;
    std::string error;
    ASSERT_TRUE(sim::board::SaveBoard(good_, &error)) << error;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Restores path into a new directory and checks that it was refused with
  // a message holding why, leaving nothing but the archives behind.
  void ExpectRefused(const std::string& path, const std::string& why, const std::string& what) {
    // Taken once the archive under test is written, so a later difference means that the restore
    // left something, be it b itself or a partial directory beside it.
    const std::vector<std::string> before = Listing(scratch_);
    const ToolRun r =
        RunKestra(scratch_ + "/none", "board restore " + path + " " + scratch_ + "/b");
    EXPECT_EQ(r.status, 1) << what << ": " << r.out;
    EXPECT_NE(r.out.find(why), std::string::npos) << what << ": " << r.out;
    EXPECT_FALSE(fs::exists(scratch_ + "/b")) << what;
    EXPECT_EQ(Listing(scratch_), before) << what;
  }

  std::string scratch_;
  std::string good_;
};

TEST_F(RefusedArchive, DamagedTruncatedOrForeign) {
  const std::string good = ReadFile(good_);
  std::string flipped = good;
  // XOR with a value other than 0 changes the byte whatever it was.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  // A file that keeps the start of a good archive is called damaged; one that never was an archive
  // is called foreign.
  const Case cases[] = {
      {"truncated to half", good.substr(0, good.size() / 2), "damaged or truncated"},
      {"last bytes cut", good.substr(0, good.size() - 64), "damaged or truncated"},
      {"one byte changed", flipped, "damaged or truncated"},
      {"empty", "", "not a board archive"},
      {"text", "time_ms,input,value\n", "not a board archive"},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_ + "/case.tar.zst";
    WriteFile(path, c.bytes);
    ExpectRefused(path, c.why, c.what);
    fs::remove(path);
  }
  const std::string foreign = scratch_ + "/foreign.tar.zst";
  WriteArchive(foreign, {{"hello.txt", "hello\n"}});
  ExpectRefused(foreign, "not a board archive", "foreign");
  const std::string unlisted = scratch_ + "/unlisted.tar.zst";
  WriteArchive(unlisted, {kMark, {"board.bin", std::string(64, 'x')}});
  ExpectRefused(unlisted, "list of files is missing", "no manifest");
}

TEST_F(RefusedArchive, EntriesLeavingTheDirectory) {
  struct Case {
    const char* what;
    Entry entry;
    const char* why;
  };
  // The restore goes to scratch_/b, so "../escaped" and "fs/../../escaped" (down one, up two) both
  // mean scratch_/escaped, as does the absolute name. One check in the loop covers all three.
  const Case cases[] = {
      {"parent", {"../escaped", "x"}, "would leave"},
      {"deeper parent", {"fs/../../escaped", "x"}, "would leave"},
      {"absolute", {(scratch_ + "/escaped").c_str(), "x"}, "would leave"},
      {"symlink", {"fs/link", "", AE_IFLNK, scratch_}, "is a link"},
      {"hardlink", {"fs/hard", "", AE_IFREG, "board.bin", true}, "is a link"},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_ + "/case.tar.zst";
    WriteArchive(path, {kMark, c.entry, {"after", "x"}});
    ExpectRefused(path, c.why, c.what);
    EXPECT_FALSE(fs::exists(scratch_ + "/escaped")) << c.what;
    fs::remove(path);
  }
}

// Named objects held and waited on by other processes while the board is
// saved: the save goes through without taking any of them.
TEST(BoardArchive, SaveGoesThroughBlockingWaits) {
  ScopedBoard board;
  struct Shared {
    std::atomic<int> owned, waiting, done;
  };
  SharedWithChildren<Shared> s;
  // Owns the mutex during the whole save: it is released only after done is set, so a save that
  // tried to take it would not get it.
  const int owner = StartChild([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"STUDIO_HELD");
    s->owned = 1;
    WaitFor(s->done);
    ReleaseMutex(m);
  });
  // The waiter may start only now: if it created the mutex first, the owner's TRUE would be
  // ignored and the waiter might not block.
  WaitFor(s->owned);
  const int mutex_waiter = StartChild([&] {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"STUDIO_HELD");
    // Counted before the wait begins, so a count of 2 alone does not prove that both are blocked;
    // the pause after the loop allows for that.
    s->waiting.fetch_add(1);
    WaitForSingleObject(m, INFINITE);
    ReleaseMutex(m);
  });
  const int event_waiter = StartChild([&] {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"STUDIO_EVENT");
    s->waiting.fetch_add(1);
    WaitForSingleObject(e, INFINITE);
  });
  while (s->waiting.load() < 2) ::usleep(1000);
  ::usleep(50000);  // both in their waits
  const std::string scratch = TempDirectory("waits");
  // Runs on a thread so that a stuck save becomes a failure after 60 seconds instead of a test
  // that hangs.
  auto saved = std::async(std::launch::async, [&] {
    std::string error;
    return sim::board::SaveBoard(scratch + "/b.tar.zst", &error);
  });
  if (saved.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the save did not end while processes waited";
    // Returning would not help: the destructor of a future from std::async waits for its task,
    // which is the one stuck. _Exit runs no destructors.
    std::_Exit(1);
  }
  EXPECT_TRUE(saved.get());
  // Opens the event by the name the child used. The event and done have to be set before the
  // WaitChild calls, or the children would not end.
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"STUDIO_EVENT");
  SetEvent(e);
  s->done = 1;
  EXPECT_EQ(WaitChild(owner), 0);
  EXPECT_EQ(WaitChild(mutex_waiter), 0);
  EXPECT_EQ(WaitChild(event_waiter), 0);
  CloseHandle(e);
  fs::remove_all(scratch);
}

// A process in the middle of a change when the save starts: the save waits
// for it and keeps the change whole.
TEST(BoardArchive, SaveWaitsForAChangeUnderWay) {
  ScopedBoard board;
  // Old and new drive share no bits, so the values read back tell which of the two was saved.
  sim::board::DriveTtlPins(0x0001, 0x000F);
  struct Shared {
    std::atomic<int> holding;
  };
  SharedWithChildren<Shared> s;
  const int writer = StartChild([&] {
    sim::board::LockModels();
    // Set only once the lock is held, so the save begins no earlier than that. A save that did not
    // wait would find the old drive for about 300 ms.
    s->holding = 1;
    ::usleep(300000);
    sim::board::DriveTtlPins(0x00A0, 0x00F0);
    sim::board::UnlockModels();
  });
  WaitFor(s->holding);
  const std::string scratch = TempDirectory("waiting");
  std::string error;
  ASSERT_TRUE(sim::board::SaveBoard(scratch + "/b.tar.zst", &error)) << error;
  EXPECT_EQ(WaitChild(writer), 0);
  ASSERT_TRUE(sim::board::RestoreBoard(scratch + "/b.tar.zst", scratch + "/b", false, &error))
      << error;
  // The first board has the change by now in any case; only the restored copy shows what the
  // archive holds.
  ASSERT_TRUE(sim::board::Attach(scratch + "/b", &error)) << error;
  const sim::board::TtlDrive driven = sim::board::TtlDriven();
  EXPECT_EQ(driven.value, 0x00A0);
  EXPECT_EQ(driven.mask, 0x00F0);
  sim::board::Detach();
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace kestra_test
