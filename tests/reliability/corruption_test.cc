// Damaged boards: every file of a board directory truncated, garbled,
// removed or replaced by a directory. A damage that would make the module
// lie or hang is refused with a message naming it, exit 1 and the files as
// they were; a damage the board can stand (a lock file, a shared area laid
// anew) leaves every command working. Nothing ever hangs or crashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/area_store.h"
#include "board/board_internal.h"
#include "os/sync_table.h"
#include "support/fresh_board.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using kestra_test::RunTool;
using kestra_test::ToolOutcome;

// The contents of a file as its data extents with their offsets: the
// register memory is a large sparse file, mostly holes.
std::string Slurp(const fs::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  off_t at = 0;
  std::vector<char> buf(1 << 16);
  while ((at = ::lseek(fd, at, SEEK_DATA)) >= 0) {
    const off_t end = ::lseek(fd, at, SEEK_HOLE);
    out += "@" + std::to_string(at) + ":";
    while (at < end) {
      const ssize_t n = ::pread(fd, buf.data(), std::min<off_t>(end - at, buf.size()), at);
      if (n <= 0) break;
      out.append(buf.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  ::close(fd);
  return out;
}

// Copies a board directory, keeping the holes of its sparse files.
void CopyBoard(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  ASSERT_EQ(std::system(("cp -a --sparse=always '" + from + "' '" + to + "'").c_str()), 0);
}

// Every file and directory below dir with its contents, to tell that a
// refused command changed nothing.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().lexically_relative(dir).string();
    // Links and FIFOs as they are: reading through them could block.
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_directory(st)) {
      files[name] = "<directory>";
    } else if (fs::is_symlink(st)) {
      files[name] = "<link to " + fs::read_symlink(it->path(), ec).string() + ">";
    } else {
      files[name] = fs::is_regular_file(st) ? Slurp(it->path()) : "<special>";
    }
  }
  return files;
}

void Truncate(const std::string& path, long size) {
  const long now = static_cast<long>(fs::file_size(path));
  ASSERT_EQ(::truncate(path.c_str(), size < 0 ? now + size : size), 0) << path;
}

void Overwrite(const std::string& path, std::size_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << path;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fixed pattern over size bytes at offset: the same damage on every run.
void GarbleRange(const std::string& path, std::size_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + 13) & 0xFF);
  Overwrite(path, offset, bytes);
}

void ZeroRange(const std::string& path, std::size_t offset, std::size_t size) {
  Overwrite(path, offset, std::string(size, '\0'));
}

void Garble(const std::string& path) {
  GarbleRange(path, 0, fs::file_size(path));
}

void Zero(const std::string& path) {
  ZeroRange(path, 0, fs::file_size(path));
}

// The directory at the start of areas.bin, as the board wrote it.
std::unique_ptr<sim::board::AreaDirectory> ReadAreaDirectory(const std::string& path) {
  auto d = std::make_unique<sim::board::AreaDirectory>();
  std::ifstream f(path, std::ios::binary);
  f.read(reinterpret_cast<char*>(d.get()), sizeof *d);
  return d;
}

// The shared areas of a board: each area placed in its areas.bin (the file,
// its offset and size there), and each file of its own ending in .area.
struct AreaPlace {
  std::string label;
  std::string file;
  std::size_t offset;
  std::size_t size;
};

std::vector<AreaPlace> SharedAreasOf(const std::string& board) {
  std::vector<AreaPlace> places;
  const auto d = ReadAreaDirectory(board + "/" + sim::board::kAreasFile);
  for (std::uint32_t i = 0; i < d->count.load() && i < sim::board::kMaxSharedAreas; ++i) {
    const sim::board::AreaEntry& e = d->entries[i];
    places.push_back({std::string(sim::board::kAreasFile) + ":" + e.name, sim::board::kAreasFile,
                      static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size)});
  }
  for (const auto& entry : fs::directory_iterator(board)) {
    if (entry.path().extension() == ".area") {
      const std::string name = entry.path().filename().string();
      places.push_back({name, name, 0, static_cast<std::size_t>(fs::file_size(entry.path()))});
    }
  }
  return places;
}

// Makes the entry of the area called name in areas.bin claim half its size.
void HalveArea(const std::string& path, const char* name) {
  const auto d = ReadAreaDirectory(path);
  for (std::uint32_t i = 0; i < d->count.load() && i < sim::board::kMaxSharedAreas; ++i) {
    if (std::string(d->entries[i].name) == name) {
      const std::uint64_t half = d->entries[i].size / 2;
      Overwrite(path,
                offsetof(sim::board::AreaDirectory, entries) + i * sizeof(sim::board::AreaEntry) +
                    offsetof(sim::board::AreaEntry, size),
                std::string(reinterpret_cast<const char*>(&half), sizeof half));
      return;
    }
  }
  ADD_FAILURE() << "no area " << name << " in " << path;
}

void Remove(const std::string& path) {
  ASSERT_TRUE(fs::remove(path)) << path;
}

void MakeDirectory(const std::string& path) {
  fs::remove(path);
  ASSERT_TRUE(fs::create_directory(path)) << path;
}

void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void LinkNowhere(const std::string& path) {
  fs::remove(path);
  fs::create_symlink(fs::path(path).parent_path() / "gone" / "nothing", path);
}

void LinkLoop(const std::string& path) {
  fs::remove(path);
  fs::create_symlink(fs::path(path).filename(), path);
}

void Unreadable(const std::string& path) {
  ASSERT_EQ(::chmod(path.c_str(), 0), 0) << path;
}

class CorruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = kestra_test::TempDirectory("damage");
    board_ = scratch_ + "/board";
    Expect({"board", "create", board_, "--variant", "mx6q"}, 0);
    // Use the board once, so that its models have laid their shared areas.
    Expect({"--board", board_, "call", "SPinGpioInit", "19", "1", "1"}, 0);
    Expect({"--board", board_, "clock", "get", "cpu"}, 0);
    Expect({"--board", board_, "i2c", "read", "1", "0x10", "0", "1"}, -1);
    // And its flash disk, so that its raw sectors are laid.
    Expect({"--board", board_, "firmware", "save", "bootloader", scratch_ + "/boot.bin"}, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  ToolOutcome Expect(const std::vector<std::string>& args, int status) {
    const ToolOutcome o = RunTool(args, scratch_);
    EXPECT_FALSE(o.hung) << args[0] << " " << args[1];
    if (status >= 0) {
      EXPECT_EQ(o.status, status) << o.err;
    }
    return o;
  }

  // What a user does with a board: each must be refused with message, or
  // (message empty) work.
  // A shared area is reached when its model is first used (lazy): then
  // only the commands that use it are tried.
  // With unprivileged, the commands run as a user file modes keep out, the
  // board given to that user.
  void CheckCommands(const std::string& what, const std::string& message, bool lazy = false,
                     bool unprivileged = false) {
    std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"board", "show"},
        {"gpio", "get", "19"},
        {"clock", "get", "cpu"},
        {"call", "SPinGpioInit", "19", "1", "0"},
        {"trace", "--requests"},
    };
    if (lazy) commands.erase(commands.begin(), commands.begin() + 4);
    const auto before = Snapshot(board_);
    const uid_t user = unprivileged ? kestra_test::UnprivilegedUser() : ::geteuid();
    if (unprivileged) {
      ::chmod(scratch_.c_str(), 0755);
      ASSERT_EQ(std::system(("chown -R -h " + std::to_string(user) + ":" + std::to_string(user) +
                             " '" + board_ + "'")
                                .c_str()),
                0);
    }
    for (const auto& c : commands) {
      std::vector<std::string> args = {"--board", board_};
      args.insert(args.end(), c.begin(), c.end());
      std::string line;
      for (const std::string& a : c) line += a + " ";
      SCOPED_TRACE(what + ": kestra " + line);
      const ToolOutcome o = kestra_test::RunToolAs(user, args, scratch_);
      ASSERT_FALSE(o.hung);
      ASSERT_TRUE(o.exited) << "killed by signal " << o.status - 128 << "\n" << o.err;
      if (message.empty()) {
        EXPECT_EQ(o.status, 0) << o.err;
        if (c[0] == "info") {
          EXPECT_NE(o.out.find("'mx6q'"), std::string::npos) << o.out;
        }
      } else {
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("filesystem_error"), std::string::npos) << o.err;
      }
    }
    if (!message.empty()) {
      EXPECT_TRUE(Snapshot(board_) == before) << what << " changed a file";
    }
  }

  std::string scratch_;
  std::string board_;
};

struct Damage {
  const char* file;
  const char* how;
  std::function<void(const std::string&)> apply;
  const char* message;        // empty: the board must work on
  bool lazy = false;          // a shared area, reached on first use
  bool unprivileged = false;  // tried as a user its mode keeps out
};

const std::vector<Damage>& Damages() {
  static const auto* damages = new std::vector<Damage>{
      {"board.bin", "cut to 40 bytes", [](auto& p) { Truncate(p, 40); }, "board.bin is damaged"},
      {"board.bin", "one byte short", [](auto& p) { Truncate(p, -1); }, "board.bin is damaged"},
      {"board.bin", "empty", [](auto& p) { Truncate(p, 0); }, "board.bin is damaged"},
      {"board.bin", "garbled", Garble, "board.bin is damaged"},
      {"board.bin", "zeroed", Zero, "board.bin is damaged"},
      {"board.bin", "removed", Remove, "no board in"},
      {"board.bin", "a directory", MakeDirectory, "board.bin is damaged"},
      {"phys.bin", "cut in half", [](auto& p) { Truncate(p, fs::file_size(p) / 2); },
       "register memory missing or short"},
      {"phys.bin", "removed", Remove, "register memory missing or short"},
      {"phys.bin", "a directory", MakeDirectory, "register memory missing or short"},
      {"registry.dat", "one byte short", [](auto& p) { Truncate(p, -1); },
       "registry.dat is damaged"},
      {"registry.dat", "empty", [](auto& p) { Truncate(p, 0); }, "registry.dat is damaged"},
      {"registry.dat", "garbled", Garble, "registry.dat is damaged"},
      {"registry.dat", "zeroed", Zero, "registry.dat is damaged"},
      {"registry.dat", "removed", Remove, "registry.dat is missing"},
      {"registry.dat", "a directory", MakeDirectory, "registry.dat is not a file"},
      {"registry.lock", "a directory", MakeDirectory, "registry.lock is not a file"},
      // The lock file holds only a stamp of the registry's changes: without
      // it every process reads the registry file again.
      {"registry.lock", "empty", [](auto& p) { Truncate(p, 0); }, ""},
      {"registry.lock", "garbled", Garble, ""},
      {"registry.lock", "removed", Remove, ""},
      // A lock file that cannot be locked would let the registry go as if
      // nobody else used it.
      {"registry.lock", "a link that leads nowhere", LinkNowhere,
       "registry.lock is a link that leads nowhere"},
      {"registry.lock", "a link loop", LinkLoop,
       "registry.lock: Too many levels of symbolic links"},
      {"registry.lock", "unreadable", Unreadable, "registry.lock cannot be opened", false, true},
      // The mutex and event table: made on first use, laid anew by a new
      // boot, refused when damaged.
      {"sync.area", "a directory", MakeDirectory, "sync.area is not a file"},
      {"sync.area", "a FIFO", MakeFifo, "sync.area is not a file"},
      {"sync.area", "unreadable", Unreadable, "sync.area cannot be opened", false, true},
      {"sync.area", "garbled", [](auto& p) { GarbleRange(p, 0, 4096); }, "sync.area is damaged"},
      {"sync.area", "cut in half", [](auto& p) { Truncate(p, fs::file_size(p) / 2); },
       "sync.area is damaged"},
      {"sync.area", "its lock held by a thread that never was",
       [](auto& p) {
         const std::uint32_t word = 0x3FFFFFF0;
         Overwrite(p, offsetof(sim::os::sync::Area, lock),
                   std::string(reinterpret_cast<const char*>(&word), sizeof word));
       },
       "sync.area is damaged (table lock)"},
      {"sync.area", "removed", Remove, ""},
      // The flash disk's raw sectors: made on first use; a short image has
      // lost sectors.
      {"flash.img", "cut in half", [](auto& p) { Truncate(p, fs::file_size(p) / 2); },
       "flash.img is damaged"},
      {"flash.img", "a directory", MakeDirectory, "flash.img is not a file"},
      {"flash.img", "a FIFO", MakeFifo, "flash.img is not a file"},
      {"flash.img", "a link loop", LinkLoop, "flash.img: Too many levels of symbolic links"},
      {"flash.img", "removed", Remove, ""},
      {".", "unreadable", Unreadable, "cannot be read: Permission denied", false, true},
      // The shared areas: their directory is checked at attach, an area
      // when its model first asks for it.
      {"areas.bin", "a directory", MakeDirectory, "areas.bin is damaged"},
      {"areas.bin", "one byte short", [](auto& p) { Truncate(p, -1); }, "areas.bin is damaged"},
      {"areas.bin", "cut in half", [](auto& p) { Truncate(p, fs::file_size(p) / 2); },
       "areas.bin is damaged"},
      {"areas.bin", "directory garbled",
       [](auto& p) { GarbleRange(p, 0, sizeof(sim::board::AreaDirectory)); },
       "areas.bin is damaged"},
      {"areas.bin", "directory zeroed",
       [](auto& p) { ZeroRange(p, 0, sizeof(sim::board::AreaDirectory)); }, "areas.bin is damaged"},
      {"areas.bin", "an area held short", [](auto& p) { HalveArea(p, "records"); },
       "the shared area records is damaged", true},
      // Laid anew, the areas would pass the models' lost state off as a new
      // board's.
      {"areas.bin", "removed", Remove, "areas.bin is missing"},
  };
  return *damages;
}

TEST_F(CorruptionTest, EveryBoardFileDamagedIsRefusedOrStoodAndNothingHangs) {
  const std::string pristine = scratch_ + "/pristine";
  CopyBoard(board_, pristine);
  for (const Damage& d : Damages()) {
    CopyBoard(pristine, board_);
    const std::string what = std::string(d.file) + " " + d.how;
    d.apply(board_ + "/" + d.file);
    CheckCommands(what, d.message, d.lazy, d.unprivileged);
  }
}

// Register models keep their state in shared areas; whatever an area holds,
// no command may crash or hang on it.
TEST_F(CorruptionTest, GarbledSharedAreasNeverCrashOrHang) {
  const std::string pristine = scratch_ + "/pristine";
  CopyBoard(board_, pristine);
  const std::vector<AreaPlace> areas = SharedAreasOf(pristine);
  ASSERT_FALSE(areas.empty());
  for (const AreaPlace& area : areas) {
    for (auto* damage : {&GarbleRange, &ZeroRange}) {
      CopyBoard(pristine, board_);
      damage(board_ + "/" + area.file, area.offset, area.size);
      for (const auto& c : std::vector<std::vector<std::string>>{
               {"gpio", "get", "19"},
               {"clock", "get", "cpu"},
               {"call", "SPinInterruptInit", "19", "2", "0x1B0B0"},
               {"i2c", "read", "1", "0x10", "0", "4"},
               {"trace", "--requests"},
               {"trace", "--i2c"}}) {
        std::vector<std::string> args = {"--board", board_};
        args.insert(args.end(), c.begin(), c.end());
        SCOPED_TRACE(area.label + (damage == &GarbleRange ? " garbled: " : " zeroed: ") + c[0] +
                     " " + c[1]);
        const ToolOutcome o = RunTool(args, scratch_);
        ASSERT_FALSE(o.hung);
        EXPECT_TRUE(o.exited && o.status <= 2) << "status " << o.status << "\n" << o.err;
      }
    }
  }
}

// Each field of the header out of its range, one at a time.
TEST_F(CorruptionTest, EveryHeaderFieldIsChecked) {
  using sim::board::SharedHeader;
  auto word = [](std::uint64_t v, std::size_t n) {
    return std::string(reinterpret_cast<char*>(&v), n);
  };
  pthread_mutex_t plain;
  pthread_mutex_init(&plain, nullptr);
  const std::string plain_lock(reinterpret_cast<const char*>(&plain), sizeof plain);
  const struct {
    const char* field;
    std::size_t offset;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"magic", offsetof(SharedHeader, magic), "KESTRAXX", "board.bin is damaged"},
      {"layout", offsetof(SharedHeader, layout), word(99, 4),
       "not a board directory of this version"},
      {"revision 0", offsetof(SharedHeader, revision), word(0, 4), "board.bin is damaged"},
      {"revision 4", offsetof(SharedHeader, revision), word(4, 4), "board.bin is damaged"},
      {"time scale 0", offsetof(SharedHeader, time_scale), word(0, 4), "board.bin is damaged"},
      {"time scale huge", offsetof(SharedHeader, time_scale), word(0xFFFFFFFF, 4),
       "board.bin is damaged"},
      {"recording", offsetof(SharedHeader, recording), word(7, 4), "board.bin is damaged"},
      {"faults", offsetof(SharedHeader, faults), word(1ull << 63, 8), "board.bin is damaged"},
      {"refused blocks", offsetof(SharedHeader, refused_blocks), word(1ull << 63, 8),
       "board.bin is damaged"},
      {"plain model lock", offsetof(SharedHeader, model_lock), plain_lock, "board.bin is damaged"},
      // Held by a thread that never existed, or by a live process that never
      // had the board: every locker would wait for ever.
      {"lock word", offsetof(SharedHeader, model_lock), word(0x3FFFFFF0, 4),
       "board.bin is damaged"},
      {"waiters on a free lock", offsetof(SharedHeader, model_lock), word(0x80000000u, 4),
       "board.bin is damaged"},
      {"lock word of a stranger", offsetof(SharedHeader, model_lock),
       word(static_cast<std::uint64_t>(::getpid()), 4), "board.bin is damaged"},
  };
  const std::string pristine = scratch_ + "/pristine";
  CopyBoard(board_, pristine);
  for (const auto& c : cases) {
    CopyBoard(pristine, board_);
    Overwrite(board_ + "/board.bin", c.offset, c.bytes);
    CheckCommands(std::string("header ") + c.field, c.message);
  }
}

// The model lock held by a process attached to the board is no damage:
// another process attaches (and would wait for the lock).
TEST_F(CorruptionTest, ALockHeldByAnAttachedProcessIsNoDamage) {
  std::string error;
  ASSERT_TRUE(sim::board::Attach(board_, &error)) << error;
  sim::board::LockModels();
  const ToolOutcome o = RunTool({"--board", board_, "board", "show"}, scratch_);
  sim::board::UnlockModels();
  sim::board::Detach();
  EXPECT_EQ(o.status, 0) << o.err;
}

// A board created anew with a bad .reg file: the old board stays as it was,
// and a new directory gets no board.
TEST_F(CorruptionTest, BoardCreateChecksTheRegFileBeforeTouchingAnything) {
  const std::string bad = scratch_ + "/bad.reg";
  std::ofstream(bad)
      << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"ProcessorSkew\"=dword:zz\n";
  const auto before = Snapshot(board_);
  // A FIFO or a device would block the read or never end it.
  const std::string fifo = scratch_ + "/fifo.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const auto& reg : {bad, scratch_, scratch_ + "/none.reg", fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(reg);
    const ToolOutcome o = RunTool({"board", "create", board_, "--force", "--reg", reg}, scratch_);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(reg), std::string::npos) << o.err;
    EXPECT_TRUE(Snapshot(board_) == before);
    const ToolOutcome fresh =
        RunTool({"board", "create", scratch_ + "/new", "--reg", reg}, scratch_);
    EXPECT_EQ(fresh.status, 1) << fresh.err;
    EXPECT_FALSE(fs::exists(scratch_ + "/new/board.bin"));
  }
  const ToolOutcome info = RunTool({"--board", board_, "info"}, scratch_);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("'mx6q'"), std::string::npos) << info.out;
}

// board create --force --reg killed at any moment: the directory holds the
// old board or the whole new one with the file's keys, never a board
// without them, and nothing of the half-built one stays beside it.
TEST_F(CorruptionTest, AKilledBoardCreateLeavesTheOldBoardOrTheWholeNewOne) {
  const std::string reg = scratch_ + "/keys.reg";
  std::ofstream(reg) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Keys]\n\"Kept\"=dword:00000007\n";
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(KESTRA_TOOL, KESTRA_TOOL, "board", "create", board_.c_str(), "--force", "--reg",
              reg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(round * 700));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const ToolOutcome exported = RunTool({"--board", board_, "board", "export-reg"}, scratch_);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const bool has_keys = exported.out.find("\"Kept\"=dword:00000007") != std::string::npos;
    if (round > 0) {
      // Once the keys were there, a later create either finished (keys)
      // or left that board.
      EXPECT_TRUE(has_keys) << exported.out;
    }
    if (round == 0 && !has_keys) {
      // The first kill came before the new board was in place: make it so.
      ASSERT_EQ(RunTool({"board", "create", board_, "--force", "--reg", reg}, scratch_).status, 0);
    }
  }
  // A create that completes clears what the killed ones left beside it.
  ASSERT_EQ(RunTool({"board", "create", board_, "--force", "--reg", reg}, scratch_).status, 0);
  for (const auto& e : fs::directory_iterator(scratch_)) {
    EXPECT_EQ(e.path().filename().string().find(".board.new"), std::string::npos) << e.path();
  }
}

}  // namespace
