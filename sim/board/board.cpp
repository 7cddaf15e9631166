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

#include "board/board_internal.h"
#include "board/memory_map.h"
#include "os/registry_api.h"

namespace sim::board {

namespace {

constexpr char kMagic[8] = {'K', 'E', 'S', 'T', 'R', 'A', 'B', 'D'};
constexpr std::uint32_t kLayout = 2;

// A shared area this process has mapped. Register models look their areas
// up on every access, so the lookup takes no lock: entries are filled before
// the count that publishes them.
struct MappedArea {
  const char* key = nullptr;  // the name pointer of the first request
  char name[64] = {};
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
  MappedArea areas[kMaxAreas];
  std::atomic<int> area_count{0};
};

// Lives until the process ends; made when the stand-in is loaded.
State* const g_state = new State;
State& S() {
  return *g_state;
}

void* MapFile(const std::string& path, std::size_t size, bool* created) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (created != nullptr) *created = st.st_size == 0;
  if (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, size) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : p;
}

void InitHeader(SharedHeader* h, const BoardConfig& config) {
  std::memcpy(h->magic, kMagic, sizeof kMagic);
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
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&h->model_lock, &attr);
  pthread_mutexattr_destroy(&attr);
}

void UnmapAll(State& s) {
  const int areas = s.area_count.exchange(0);
  for (int i = 0; i < areas; ++i) {
    ::munmap(s.areas[i].address, s.areas[i].size);
    s.areas[i] = MappedArea{};
  }
  if (s.physical != nullptr) ::munmap(s.physical, s.physical_size);
  if (s.header != nullptr) ::munmap(s.header, sizeof(SharedHeader));
  s.physical = nullptr;
  s.header = nullptr;
  if (s.attached) detail::g_board_generation.fetch_add(1, std::memory_order_acq_rel);  // even
  s.attached = false;
  s.dir.clear();
}

bool AttachLocked(State& s, const std::string& dir, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    UnmapAll(s);
    return false;
  };
  const std::string header_path = dir + "/board.bin";
  if (!std::filesystem::exists(header_path)) return fail("no board in " + dir);
  UnmapAll(s);
  bool created = false;
  auto* h = static_cast<SharedHeader*>(MapFile(header_path, sizeof(SharedHeader), &created));
  if (h == nullptr) return fail("cannot open " + header_path + ": " + std::strerror(errno));
  s.header = h;
  if (created || std::memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->layout != kLayout) {
    return fail(dir + " is not a board directory of this version");
  }
  s.physical_size = PhysicalMemorySize();
  s.physical = static_cast<std::uint8_t*>(MapFile(dir + "/phys.bin", s.physical_size, nullptr));
  if (s.physical == nullptr) return fail("cannot map the register memory of " + dir);
  s.dir = dir;
  s.attached = true;
  detail::g_board_generation.fetch_add(1, std::memory_order_acq_rel);  // now odd
  return true;
}

}  // namespace

bool Create(const std::string& dir, const BoardConfig& config, const std::string& reg_file,
            std::string* error) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  if (s.attached && s.dir == dir) UnmapAll(s);
  // A new board starts from nothing: register memory, records, models' areas,
  // the registry and the file system are laid anew, then provisioned.
  for (const char* f :
       {"board.bin", "phys.bin", "registry.dat", "registry.lock", "files.lock", "debug.log"}) {
    std::filesystem::remove(std::filesystem::path(dir) / f, ec);
  }
  std::filesystem::remove_all(std::filesystem::path(dir) / "fs", ec);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".area") std::filesystem::remove(entry.path(), ec);
  }
  auto* h = static_cast<SharedHeader*>(MapFile(dir + "/board.bin", sizeof(SharedHeader), nullptr));
  if (h == nullptr) {
    if (error != nullptr) *error = "cannot write " + dir + "/board.bin";
    return false;
  }
  InitHeader(h, config);
  ::munmap(h, sizeof(SharedHeader));
  if (!AttachLocked(s, dir, error)) return false;
  ResetBlocks();
  ProvisionBoard(config);
  if (!reg_file.empty() && !sim::os::RegistryImportFile(reg_file, error)) return false;
  return true;
}

bool Attach(const std::string& dir, std::string* error) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.attached && s.dir == dir) return true;
  DetachHooks();
  return AttachLocked(s, dir, error);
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
  if (!std::filesystem::exists(dir + "/board.bin")) {
    if (env == nullptr || *env == 0) {
      if (Create(dir, BoardConfig{}, "", &error)) return;
    } else {
      error = "no board in " + dir + " (create one with: kestra board create " + dir + ")";
    }
  } else if (AttachLocked(s, dir, &error)) {
    return;
  }
  std::fprintf(stderr, "kestra: %s\n", error.c_str());
  std::exit(2);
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
  void* p = std::strlen(name) < sizeof s.areas[0].name && n < kMaxAreas
                ? MapFile(s.dir + "/" + name + ".area", size, nullptr)
                : nullptr;
  if (p == nullptr) {
    std::fprintf(stderr, "kestra: cannot map the shared area %s of %s\n", name, s.dir.c_str());
    std::abort();
  }
  MappedArea& a = s.areas[n];
  a.key = name;
  std::strncpy(a.name, name, sizeof a.name - 1);
  a.address = p;
  a.size = size;
  s.area_count.store(n + 1, std::memory_order_release);
  return p;
}

void* SharedArea(AreaSlot& slot, const char* name, std::size_t size) {
  const std::uint64_t now = detail::g_board_generation.load(std::memory_order_acquire);
  if (slot.generation.load(std::memory_order_acquire) == now && (now & 1) != 0) {
    return slot.address.load(std::memory_order_relaxed);
  }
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
  S().header->time_scale = scale == 0 ? 1 : scale;
}

std::uint32_t TimeScale() {
  EnsureAttached();
  return S().header->time_scale.load(std::memory_order_relaxed);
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

void LockModels() {
  EnsureAttached();
  if (pthread_mutex_lock(&S().header->model_lock) == EOWNERDEAD) {
    pthread_mutex_consistent(&S().header->model_lock);
  }
}

void UnlockModels() {
  pthread_mutex_unlock(&S().header->model_lock);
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
