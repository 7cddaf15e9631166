#include "board/board.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "board/area_store.h"
#include "board/board_check.h"
#include "board/board_internal.h"
#include "board/disk_space.h"
#include "board/flashdisk.h"
#include "board/memory_map.h"
#include "os/host_file.h"
#include "os/process_id.h"
#include "os/registry_api.h"
#include "os/sync_api.h"

namespace sim::board {

namespace {

constexpr std::uint32_t kLayout = kBoardLayout;

// A shared area this process has found in areas.bin. Register models look
// their areas up on every access, so the lookup takes no lock: entries are
// filled before the count that publishes them.
struct MappedArea {
  const char* key = nullptr;  // the name pointer of the first request
  char name[kAreaNameSize] = {};
  void* address = nullptr;
  std::size_t size = 0;
};
constexpr int kMaxAreas = 64;

struct State {
  std::recursive_mutex lock;
  std::atomic<bool> attached{false};
  std::string dir;
  SharedHeader* header = nullptr;
  std::uint8_t* physical = nullptr;
  std::size_t physical_size = 0;
  AreaDirectory* area_store = nullptr;  // areas.bin, mapped whole
  MappedArea areas[kMaxAreas];
  std::atomic<int> area_count{0};
  int mark_fd = -1;  // board.bin, holding this process's attached mark
};

}  // namespace

View g_view{};

namespace {

// Lives until the process ends; made when the stand-in is loaded.
State* const g_state = new State;
State& S() {
  return *g_state;
}

// A forked child is a process of the board too: it takes its own mark (the
// parent's is not inherited).
void MarkChild() {
  // The process id cache may not have been renewed yet in this handler.
  if (g_state->mark_fd >= 0) MarkAttached(g_state->mark_fd, ::getpid());
}
const bool kMarkChildren = pthread_atfork(nullptr, nullptr, MarkChild) == 0;

// The board's files are sparse and reached a word here and there: reading
// ahead would only fill the page cache with zeroes, which removing the file
// then has to throw away again.
void* Advised(void* mapping, std::size_t size) {
  ::madvise(mapping, size, MADV_RANDOM);
  return mapping;
}

// Makes the board file at path size bytes long. With reserve every block of
// it gets disk room (a file written whole through a mapping); else only the
// ranges of the register blocks do, which the models write from the first
// reset on (the rest stays holes). Its descriptor, or -1 with errno when
// it cannot be made or the disk has no room.
int LayFile(const std::string& path, std::size_t size, bool reserve) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (reserve) {
    ok = ok && ReserveBlocks(fd, 0, size);
  } else {
    // Blocks that follow each other get their room in one step.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    for (const Block& b : Blocks()) {
      const std::int64_t at = BackingOffset(b.physical, b.size);
      if (at < 0) continue;
      if (static_cast<std::uint64_t>(at) != end) {
        ok = ok && ReserveBlocks(fd, begin, end - begin);
        begin = static_cast<std::uint64_t>(at);
      }
      end = static_cast<std::uint64_t>(at) + b.size;
    }
    ok = ok && ReserveBlocks(fd, begin, end - begin);
  }
  if (ok) return fd;
  const int why = errno;
  ::close(fd);
  errno = why;
  return -1;
}

// Maps size bytes of the open board file fd, at path.
void* MapOpen(int fd, const std::string& path, std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  NoteMapping(p, size, path);
  return p;
}

// Maps the register memory at path, which must already be a regular file of
// at least size bytes; nothing is created or extended. Null with *short_file
// when it is not such a file, null alone when it cannot be mapped.
void* MapRegisterMemory(const std::string& path, std::size_t size, bool* short_file) {
  *short_file = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Told apart as the file's status tells them: one that cannot be opened
    // may still be whole.
    *short_file = !RegisterMemoryIsSound(path, size);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) < size) {
    ::close(fd);
    *short_file = true;
    return nullptr;
  }
  void* p = MapOpen(fd, path, size);
  ::close(fd);
  return p == nullptr ? nullptr : Advised(p, size);
}

void InitHeader(SharedHeader* h, const BoardConfig& config) {
  std::memcpy(h->magic, kBoardMagic, sizeof kBoardMagic);
  h->layout = kLayout;
  h->variant = config.variant;
  h->revision = config.revision;
  h->faults = 0;
  h->refused_blocks = 0;
  h->time_scale = 1;
  h->recording = 1;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // The locks of one part each are never taken twice on a path; the models'
  // lock is, by models that call each other.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
  pthread_mutex_init(&h->interrupt_lock.mutex, &attr);
  for (BlockLock& lock : h->block_locks) lock.word = 0;
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&h->model_lock.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void UnmapAll(State& s) {
  g_view = View{};
  const int areas = s.area_count.exchange(0);
  for (int i = 0; i < areas; ++i) s.areas[i] = MappedArea{};
  UnmapAreas(s.area_store);
  s.area_store = nullptr;
  ForgetMapping(s.physical);
  ForgetMapping(s.header);
  if (s.physical != nullptr) ::munmap(s.physical, s.physical_size);
  if (s.header != nullptr) ::munmap(s.header, sizeof(SharedHeader));
  if (s.mark_fd >= 0) ::close(s.mark_fd);  // drops the attached mark
  s.mark_fd = -1;
  s.physical = nullptr;
  s.header = nullptr;
  if (s.attached) detail::g_board_generation.fetch_add(1, std::memory_order_acq_rel);  // even
  s.attached = false;
  s.dir.clear();
}

// Attaches to the board in dir once its files have been found sound; a
// board being created (fresh) has no registry yet. *absent (when given) tells
// a directory without board.bin.
bool AttachLocked(State& s, const std::string& dir, bool fresh, std::string* error,
                  bool* absent = nullptr) {
  if (absent != nullptr) *absent = false;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    UnmapAll(s);
    return false;
  };
  UnmapAll(s);
  const std::string header_path = dir + "/board.bin";
  // One descriptor of board.bin, kept: it holds the attached mark at the end
  // (closing any descriptor of the file would drop the mark).
  s.mark_fd = ::open(header_path.c_str(), O_RDWR | O_CLOEXEC);
  if (s.mark_fd < 0 && errno == EISDIR)
    return fail(dir + ": board.bin is damaged (its size is wrong)");
  if (s.mark_fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      if (absent != nullptr) *absent = true;
      return fail("no board in " + dir);
    }
    return fail("cannot open " + header_path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(s.mark_fd, &st) != 0) {
    return fail("cannot open " + header_path + ": " + std::strerror(errno));
  }
  const std::size_t header_size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  auto* h = header_size >= sizeof(SharedHeader)
                ? static_cast<SharedHeader*>(MapOpen(s.mark_fd, header_path, sizeof(SharedHeader)))
                : nullptr;
  if (h == nullptr && header_size >= sizeof(SharedHeader)) {
    return fail("cannot open " + header_path + ": " + std::strerror(errno));
  }
  if (h == nullptr) {
    // Too short to hold a header: tell a board of another version (its
    // magic and a layout of its own) from a damaged file.
    char start[sizeof kBoardMagic + sizeof(std::uint32_t)] = {};
    std::uint32_t layout = 0;
    const bool read = S_ISREG(st.st_mode) && ::pread(s.mark_fd, start, sizeof start, 0) ==
                                                 static_cast<ssize_t>(sizeof start);
    std::memcpy(&layout, start + sizeof kBoardMagic, sizeof layout);
    if (read && std::memcmp(start, kBoardMagic, sizeof kBoardMagic) == 0 && layout != kLayout) {
      return fail(dir +
                  " is not a board directory of this version (make it anew: kestra board create " +
                  dir + " --force)");
    }
    return fail(dir + ": board.bin is damaged (its size is wrong)");
  }
  s.header = h;
  std::string why;
  if (std::memcmp(h->magic, kBoardMagic, sizeof kBoardMagic) == 0 && h->layout != kLayout) {
    return fail(dir +
                " is not a board directory of this version (make it anew: kestra board create " +
                dir + " --force)");
  }
  if (!HeaderIsSound(*h, header_size, header_path, &why))
    return fail(dir + ": board.bin is damaged (" + why + ")");
  s.physical_size = PhysicalMemorySize();
  bool short_file = false;
  s.physical = static_cast<std::uint8_t*>(
      MapRegisterMemory(dir + "/phys.bin", s.physical_size, &short_file));
  if (short_file) return fail(dir + ": register memory missing or short (phys.bin)");
  if (s.physical == nullptr) return fail("cannot map the register memory of " + dir);
  if (!fresh && !sim::os::RegistryFilesSound(dir, &why)) return fail(dir + ": " + why);
  if (!fresh && !sim::os::SyncTableIsSound(dir, &why)) return fail(dir + ": " + why);
  if (!fresh && !FlashImageIsSound(dir, &why)) return fail(dir + ": " + why);
  const std::string areas_path = dir + "/" + kAreasFile;
  // Every board has its areas from its creation on: laying them anew would
  // pass the models' lost state off as a new board's. Only a board being
  // created lays them.
  if (fresh && !LayAreas(areas_path)) {
    if (errno == ENOSPC) return fail(NoSpaceMessage(areas_path));
    return fail("cannot write " + areas_path + ": " + std::strerror(errno));
  }
  bool missing = false;
  s.area_store = MapAreas(areas_path, &why, &missing);
  if (missing && !fresh) {
    return fail(dir + ": " + kAreasFile + " is missing (the models' shared state is lost)");
  }
  if (s.area_store == nullptr) return fail(dir + ": " + kAreasFile + " is damaged (" + why + ")");
  // Marked last: closing any other descriptor of board.bin would drop it.
  if (!MarkAttached(s.mark_fd, sim::os::ProcessId())) {
    return fail("cannot mark " + header_path + " as in use: " + std::strerror(errno));
  }
  s.dir = dir;
  s.attached = true;
  g_view = View{s.header, s.physical, s.physical_size};
  detail::g_board_generation.fetch_add(1, std::memory_order_acq_rel);  // now odd
  return true;
}

}  // namespace

bool Create(const std::string& dir, const BoardConfig& config, const std::string& reg_file,
            std::string* error) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The .reg file is read and checked before anything of a board is laid:
  // a bad one leaves the directory as it was.
  std::string reg_text;
  if (!reg_file.empty()) {
    std::string why;
    if (!sim::os::ReadHostFile(reg_file, &reg_text) ||
        !sim::os::RegistryCheckText(reg_text, &why)) {
      if (error != nullptr) *error = reg_file + ": " + (why.empty() ? "cannot be read" : why);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  if (s.attached && s.dir == dir) UnmapAll(s);
  // A new board starts from nothing: register memory, records, models' areas,
  // the registry and the file system are laid anew, then provisioned. What
  // the directory holds is looked at once: a new one holds nothing.
  std::vector<std::filesystem::path> doomed;
  bool file_system = false;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    const std::string name = p.filename().string();
    if (name == "fs") file_system = true;
    for (const char* f : {"board.bin", "phys.bin", kAreasFile, "registry.dat", "registry.lock",
                          "files.lock", "debug.log"}) {
      if (name == f) doomed.push_back(p);
    }
    if (p.extension() == ".area") doomed.push_back(p);
  }
  for (const auto& p : doomed) std::filesystem::remove(p, ec);
  if (file_system) ClearFileSystem(dir, nullptr);
  const std::string header_path = dir + "/board.bin";
  const int header_fd = LayFile(header_path, sizeof(SharedHeader), true);
  void* header = header_fd < 0 ? MAP_FAILED
                               : ::mmap(nullptr, sizeof(SharedHeader), PROT_READ | PROT_WRITE,
                                        MAP_SHARED, header_fd, 0);
  if (header_fd >= 0) ::close(header_fd);
  if (header == MAP_FAILED) {
    if (error != nullptr) {
      *error = errno == ENOSPC ? NoSpaceMessage(header_path) : "cannot write " + header_path;
    }
    return false;
  }
  InitHeader(static_cast<SharedHeader*>(header), config);
  ::munmap(header, sizeof(SharedHeader));
  // The register memory is laid anew in full: attaching finds it whole.
  const std::string physical_path = dir + "/phys.bin";
  const int physical_fd = LayFile(physical_path, PhysicalMemorySize(), false);
  if (physical_fd < 0) {
    if (error != nullptr) {
      *error = errno == ENOSPC ? NoSpaceMessage(physical_path) : "cannot write " + physical_path;
    }
    return false;
  }
  ::close(physical_fd);
  if (!AttachLocked(s, dir, true, error)) return false;
  ResetBlocks();
  ProvisionBoard(config);
  if (!reg_file.empty() && !sim::os::RegistryImportText(reg_text, error)) return false;
  return true;
}

bool Attach(const std::string& dir, std::string* error) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.attached && s.dir == dir) return true;
  DetachHooks();
  return AttachLocked(s, dir, false, error);
}

void Detach() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  DetachHooks();
  UnmapAll(s);
}

bool Attached() {
  return S().attached;
}
const std::string& Directory() {
  EnsureAttached();
  return S().dir;
}

BoardConfig Config() {
  EnsureAttached();
  return BoardConfig{S().header->variant, S().header->revision};
}

std::string DefaultDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state != 0) return std::string(state) + "/kestra/board";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != 0 ? home : "/tmp") + "/.local/state/kestra/board";
}

namespace detail {
std::atomic<std::uint64_t> g_board_generation{0};

void AttachOnFirstUse() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.attached) return;
  std::string error;
  const char* env = std::getenv("KESTRA_BOARD");
  std::string dir = env != nullptr && *env != 0 ? env : DefaultDirectory();
  bool absent = false;
  if (AttachLocked(s, dir, false, &error, &absent)) return;
  if (absent) {
    error.clear();
    if (env == nullptr || *env == 0) {
      if (Create(dir, BoardConfig{}, "", &error)) return;
    } else {
      error = "no board in " + dir + " (create one with: kestra board create " + dir + ")";
    }
  }
  // Without a board nothing of the process can go on; the atexit handlers
  // would reach the board again.
  std::fprintf(stderr, "kestra: %s\n", error.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}
}  // namespace detail

namespace {
void* FindArea(const State& s, const char* name, std::size_t size) {
  const int n = s.area_count.load(std::memory_order_acquire);
  // Callers pass the same literal each time: compare pointers first.
  for (int i = 0; i < n; ++i) {
    if (s.areas[i].key == name && s.areas[i].size >= size) return s.areas[i].address;
  }
  for (int i = 0; i < n; ++i) {
    if (std::strcmp(s.areas[i].name, name) == 0 && s.areas[i].size >= size) {
      return s.areas[i].address;
    }
  }
  return nullptr;
}
}  // namespace

void* SharedArea(const char* name, std::size_t size) {
  EnsureAttached();
  State& s = S();
  if (void* p = FindArea(s, name, size)) return p;
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (void* p = FindArea(s, name, size)) return p;
  const int n = s.area_count.load();
  std::string why = "cannot be placed (this process holds too many areas)";
  void* p =
      n < kMaxAreas ? PlaceArea(s.area_store, s.dir + "/" + kAreasFile, name, size, &why) : nullptr;
  if (p == nullptr) {
    // A model cannot go on without its state, and its caller cannot be told:
    // the process ends with the reason, as on a board that is gone.
    std::fprintf(stderr, "kestra: %s: the shared area %s %s\n", s.dir.c_str(), name, why.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  MappedArea& a = s.areas[n];
  a.key = name;
  std::strncpy(a.name, name, sizeof a.name - 1);
  a.address = p;
  a.size = size;
  s.area_count.store(n + 1, std::memory_order_release);
  return p;
}

void* detail::RememberArea(AreaSlot& slot, const char* name, std::size_t size) {
  void* p = SharedArea(name, size);
  slot.address.store(p, std::memory_order_relaxed);
  slot.generation.store(detail::g_board_generation.load(), std::memory_order_release);
  return p;
}

void SetFault(std::uint64_t fault, bool on) {
  EnsureAttached();
  if (on) {
    S().header->faults.fetch_or(fault);
  } else {
    S().header->faults.fetch_and(~fault);
  }
}

bool HasFault(std::uint64_t fault) {
  EnsureAttached();
  return (S().header->faults.load(std::memory_order_relaxed) & fault) != 0;
}

void SetTimeScale(std::uint32_t scale) {
  EnsureAttached();
  S().header->time_scale = scale == 0 ? 1 : scale > kMaxTimeScale ? kMaxTimeScale : scale;
}

std::uint32_t TimeScale() {
  EnsureAttached();
  // Checked at attach; a file changed under a running board still never
  // gives a scale of 0 to divide by.
  const std::uint32_t scale = S().header->time_scale.load(std::memory_order_relaxed);
  return scale == 0 ? 1 : scale;
}

std::uint64_t NowMicroseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The nanoseconds count as well, so that a fast clock moves in small steps
  // (from whole microseconds it would jump by the whole scale at once).
  const std::uint64_t scale = TimeScale();
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u * scale +
         static_cast<std::uint64_t>(ts.tv_nsec) * scale / 1000u;
}

void SleepMicroseconds(std::uint64_t simulated) {
  const std::uint64_t real_ns = simulated * 1000u / TimeScale();
  timespec ts{static_cast<time_t>(real_ns / 1000000000u), static_cast<long>(real_ns % 1000000000u)};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void LockShared(SharedLock* lock) {
  if (pthread_mutex_lock(&lock->mutex) == EOWNERDEAD) pthread_mutex_consistent(&lock->mutex);
}

void UnlockShared(SharedLock* lock) {
  pthread_mutex_unlock(&lock->mutex);
}

bool ProcessOnBoard(std::uint32_t pid) {
  return pid == sim::os::ProcessId() || ProcessMarked(S().mark_fd, pid);
}

void LockModels() {
  EnsureAttached();
  LockShared(&S().header->model_lock);
}

void UnlockModels() {
  UnlockShared(&S().header->model_lock);
}

// Internal to the board.
SharedHeader* Header() {
  EnsureAttached();
  return S().header;
}

std::uint8_t* PhysicalMemory() {
  EnsureAttached();
  return S().physical;
}

}  // namespace sim::board
