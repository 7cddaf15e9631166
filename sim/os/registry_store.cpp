#include "os/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "board/board.h"
#include "os/locked_file.h"

namespace sim::os::reg {
namespace {

// The lock file holds the identity of this board's registry and a count of
// its changes: a process whose copy carries both is up to date.
struct Stamp {
  std::uint64_t instance = 0;
  std::uint64_t generation = 0;
  bool operator==(const Stamp&) const = default;
};

// What the registry file looked like when this process last read or wrote
// it: a change made from outside the board's processes shows here.
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  FileState f;
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return f;
}

struct Cache {
  std::mutex lock;
  std::string dir;
  Stamp stamp;
  FileState file;
  bool valid = false;
  Tree tree;
};

Cache& C() {
  static Cache* c = new Cache;  // lives until the process ends
  return *c;
}

// Holds the board-wide lock for its lifetime.
class BoardLock {
 public:
  explicit BoardLock(const std::string& dir) { fd_ = OpenLockedFile(dir + "/registry.lock"); }
  ~BoardLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Read(Stamp* stamp) {
    const ssize_t n = ::pread(fd_, stamp, sizeof *stamp, 0);
    if (n == sizeof *stamp && stamp->instance != 0) return true;
    // A new board: give its registry an identity no earlier one had.
    *stamp = Stamp{};
    while (stamp->instance == 0) {
      if (::getrandom(&stamp->instance, sizeof stamp->instance, 0) != sizeof stamp->instance) {
        stamp->instance = static_cast<std::uint64_t>(::getpid()) << 32 ^
                          static_cast<std::uint64_t>(::time(nullptr));
      }
    }
    return Write(*stamp);
  }
  bool Write(const Stamp& stamp) { return ::pwrite(fd_, &stamp, sizeof stamp, 0) == sizeof stamp; }

 private:
  int fd_ = -1;
};

bool ReadWhole(const std::string& path, std::string* bytes, bool* missing) {
  *missing = false;
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return *missing;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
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

}  // namespace

LONG WithRegistry(const std::function<LONG(Tree& tree, bool* changed)>& body) {
  Cache& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  const std::string dir = sim::board::Directory();
  BoardLock lock(dir);
  Stamp stamp;
  if (!lock.ok() || !lock.Read(&stamp)) return kErrorRegistryIoFailed;
  const std::string path = dir + "/registry.dat";
  if (!c.valid || c.dir != dir || !(c.stamp == stamp) || !(c.file == StateOf(path))) {
    c.valid = false;
    std::string bytes;
    bool missing = false;
    const FileState before = StateOf(path);
    if (!ReadWhole(path, &bytes, &missing)) return kErrorRegistryIoFailed;
    c.tree = Tree{};
    if (!missing && !Parse(bytes, &c.tree)) {
      c.tree = Tree{};
      return kErrorRegistryCorrupt;
    }
    c.dir = dir;
    c.stamp = stamp;
    c.file = before;
    c.valid = true;
  }
  bool changed = false;
  const LONG result = body(c.tree, &changed);
  if (!changed) return result;
  ++stamp.generation;
  if (!WriteRegistryFile(dir, c.tree) || !lock.Write(stamp)) {
    // Read the file again next time: what is on disk is the registry.
    c.valid = false;
    return kErrorRegistryIoFailed;
  }
  c.stamp = stamp;
  c.file = StateOf(path);
  return result;
}

LONG FlushRegistry() {
  Cache& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  const std::string dir = sim::board::Directory();
  BoardLock lock(dir);
  if (!lock.ok()) return kErrorRegistryIoFailed;
  if (!SyncPath(dir + "/registry.dat", O_RDONLY) || !SyncPath(dir, O_RDONLY | O_DIRECTORY)) {
    return kErrorRegistryIoFailed;
  }
  return ERROR_SUCCESS;
}

}  // namespace sim::os::reg
