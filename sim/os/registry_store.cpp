#include "os/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "board/board.h"
#include "os/host_file.h"
#include "os/process_id.h"

namespace sim::os::reg {
namespace {

// The count of the registry's changes, board-wide in shared memory: a process
// whose copy carries the count is up to date without asking the kernel. A
// writer raises it under the exclusive lock.
struct Changes {
  std::atomic<std::uint64_t> generation;
};

Changes& SharedChanges() {
  static sim::board::AreaSlot slot;
  return *static_cast<Changes*>(sim::board::SharedArea(slot, "registry", sizeof(Changes)));
}

// What the registry file looked like when this process last read or wrote
// it: a change made from outside the board's processes shows here. Looked at
// by writers, before they change a registry they may not have read.
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const struct stat& st) {
  return {true, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileState StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileState{};
  return StateOf(st);
}

// The tree a check read before this process attached, and the file it came
// from. Under a lock of its own: the check runs while attaching, which a
// reader holding the copy's lock may be doing.
struct Offer {
  std::mutex lock;
  std::string dir;
  FileState file;
  Tree tree;
  // registry.lock as the check opened it, in the process that opened it.
  int lock_fd = -1;
  std::uint32_t lock_pid = 0;
};

// The lock file the check opened for dir in this process, taken from the
// offer; -1 when there is none. One left for another board or by the
// process this one was forked from is closed.
int TakeOfferedLock(Offer& offer, const std::string& dir) {
  std::lock_guard<std::mutex> guard(offer.lock);
  int fd = offer.lock_fd;
  offer.lock_fd = -1;
  if (fd >= 0 && (offer.lock_pid != ProcessId() || offer.dir != dir)) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

struct Cache {
  std::mutex lock;
  Offer offer;
  // The board attachment the copy and the lock file belong to.
  std::uint64_t board = 0;
  std::string dir;
  std::uint64_t generation = 0;
  FileState file;
  bool valid = false;
  Tree tree;
  // registry.lock, kept open while this process stays on the board; a
  // forked child opens its own, so that it never shares its parent's lock.
  int lock_fd = -1;
  std::uint32_t lock_pid = 0;
};

Cache& C() {
  static Cache* c = new Cache;  // lives until the process ends
  return *c;
}

// Follows this process onto the board it is attached to now.
void Follow(Cache& c) {
  const std::uint64_t board = sim::board::detail::g_board_generation.load();
  if (c.board == board && c.lock_pid == ProcessId()) return;
  if (c.lock_fd >= 0) ::close(c.lock_fd);
  c.dir = sim::board::Directory();
  c.board = sim::board::detail::g_board_generation.load();
  c.lock_fd = TakeOfferedLock(c.offer, c.dir);
  if (c.lock_fd < 0) {
    c.lock_fd = ::open((c.dir + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  c.lock_pid = ProcessId();
  c.valid = false;
}

// Holds the board-wide lock, shared by readers or exclusive for a writer,
// for its lifetime.
class BoardLock {
 public:
  BoardLock(int fd, int mode) {
    if (fd < 0) return;
    while (::flock(fd, mode) != 0) {
      if (errno != EINTR) return;
    }
    fd_ = fd;
  }
  ~BoardLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the registry file whole, with the state of the file read; a file
// that is not there reads as empty (*missing).
bool ReadWhole(const std::string& path, std::string* bytes, FileState* file, bool* missing) {
  *file = FileState{};
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) return *missing;
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0 && ReadOpenFile(fd, st.st_size, bytes);
  ::close(fd);
  if (read) *file = StateOf(st);
  return read;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the registry file as a whole: a reader never sees half a file.
bool WriteRegistryFile(const std::string& dir, const Tree& tree) {
  const std::string path = dir + "/registry.dat";
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, Serialize(tree));
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Reads the registry file into the copy; under the board-wide lock. A tree
// read before attaching stands for the file while the file is the one it was
// read from: a write replaces the file, a change from outside changes its
// size or time.
LONG Load(Cache& c) {
  const std::string path = c.dir + "/registry.dat";
  c.valid = false;
  const std::uint64_t generation = SharedChanges().generation.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> guard(c.offer.lock);
    const bool offered = !c.offer.dir.empty() && c.offer.dir == c.dir;
    c.offer.dir.clear();
    if (offered && c.offer.file == StateOf(path)) {
      c.tree = std::move(c.offer.tree);
      c.generation = generation;
      c.file = c.offer.file;
      c.valid = true;
      return ERROR_SUCCESS;
    }
  }
  std::string bytes;
  bool missing = false;
  FileState read;
  if (!ReadWhole(path, &bytes, &read, &missing)) return kErrorRegistryIoFailed;
  c.tree = Tree{};
  if (!missing && !Parse(bytes, &c.tree)) {
    c.tree = Tree{};
    return kErrorRegistryCorrupt;
  }
  c.generation = generation;
  c.file = read;
  c.valid = true;
  return ERROR_SUCCESS;
}

bool Current(const Cache& c) {
  return c.valid && c.generation == SharedChanges().generation.load(std::memory_order_acquire);
}

}  // namespace

LONG WithRegistry(RegistryBody body, Access access) {
  Cache& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  Follow(c);
  if (access == Access::kRead) {
    // A current copy answers at once; another reads the file, sharing the
    // lock with other readers.
    if (!Current(c)) {
      BoardLock lock(c.lock_fd, LOCK_SH);
      if (!lock.ok()) return kErrorRegistryIoFailed;
      if (!Current(c)) {
        const LONG status = Load(c);
        if (status != ERROR_SUCCESS) return status;
      }
    }
    bool ignored = false;
    return body(c.tree, &ignored);
  }
  BoardLock lock(c.lock_fd, LOCK_EX);
  if (!lock.ok()) return kErrorRegistryIoFailed;
  const std::string path = c.dir + "/registry.dat";
  if (!Current(c) || !(c.file == StateOf(path))) {
    const LONG status = Load(c);
    if (status != ERROR_SUCCESS) return status;
  }
  bool changed = false;
  const LONG result = body(c.tree, &changed);
  if (!changed) return result;
  // The count goes up before the file is replaced: a reader that sees it
  // waits for this lock and then reads what is on disk, even if this process
  // dies half-way.
  c.generation = SharedChanges().generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (!WriteRegistryFile(c.dir, c.tree)) {
    // Read the file again next time: what is on disk is the registry.
    c.valid = false;
    return kErrorRegistryIoFailed;
  }
  c.file = StateOf(path);
  return result;
}

void OfferRegistry(const std::string& dir, Tree&& tree, unsigned long inode, long size,
                   std::int64_t mtime_ns, int lock_fd) {
  Offer& offer = C().offer;
  std::lock_guard<std::mutex> guard(offer.lock);
  offer.dir = dir;
  offer.file = {true, static_cast<ino_t>(inode), static_cast<off_t>(size), mtime_ns};
  offer.tree = std::move(tree);
  if (offer.lock_fd >= 0) ::close(offer.lock_fd);
  offer.lock_fd = lock_fd;
  offer.lock_pid = ProcessId();
}

LONG FlushRegistry() {
  Cache& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  Follow(c);
  BoardLock lock(c.lock_fd, LOCK_SH);
  if (!lock.ok()) return kErrorRegistryIoFailed;
  if (!SyncPath(c.dir + "/registry.dat", O_RDONLY) || !SyncPath(c.dir, O_RDONLY | O_DIRECTORY)) {
    return kErrorRegistryIoFailed;
  }
  return ERROR_SUCCESS;
}

}  // namespace sim::os::reg
