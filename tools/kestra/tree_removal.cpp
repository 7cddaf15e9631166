#include "tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestra_tool {
namespace {

// Beyond this many inodes held, the rest are freed as their names go: a
// tree that large costs its removal whatever is done.
constexpr std::size_t kMaxHeld = 256;

struct Entry {
  std::string name;
  bool directory;
};

bool Removed(int r) {
  return r == 0 || errno == ENOENT;
}

// Keeps fd among the held inodes, or closes it (freeing what it holds)
// when there is no room.
void Hold(int fd, std::vector<int>* held) {
  if (held->size() < kMaxHeld) {
    held->push_back(fd);
  } else {
    ::close(fd);
  }
}

// The names in the directory open as dir, read whole before any goes.
bool ListEntries(int dir, std::vector<Entry>* entries) {
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      bool directory = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        directory = ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      entries->push_back(Entry{e->d_name, directory});
    }
  }
}

// Takes every name under the directory open as dir away, holding the
// inodes it can.
bool Empty(int dir, std::vector<int>* held) {
  std::vector<Entry> entries;
  if (!ListEntries(dir, &entries)) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    const char* name = e.name.c_str();
    if (e.directory) {
      const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub < 0) {
        ok = ok && errno == ENOENT;
        continue;
      }
      ok = Empty(sub, held) && Removed(::unlinkat(dir, name, AT_REMOVEDIR)) && ok;
      Hold(sub, held);
      continue;
    }
    // A descriptor of the inode itself (opening no FIFO or device).
    const int fd = held->size() < kMaxHeld ? ::openat(dir, name, O_PATH | O_NOFOLLOW) : -1;
    ok = Removed(::unlinkat(dir, name, 0)) && ok;
    if (fd >= 0) held->push_back(fd);
  }
  return ok;
}

// The two ends of the pipe that tells the holder to let go, as one word.
std::intptr_t Ends(const int wake[2]) {
  return static_cast<std::intptr_t>(wake[0]) | static_cast<std::intptr_t>(wake[1]) << 16;
}

// The holder: a process that shares this one's memory (nothing of it is
// copied) and has a copy of its descriptors. It closes its standard
// streams, so that whoever reads this process's output reads to its end
// without waiting for it, and its end of the pipe for writing; waits until
// this process has closed the pipe; and ends. Its descriptors close then,
// the last of each held inode, and the blocks go. It runs on a stack of
// its own and makes bare system calls only: its thread-local state is this
// process's.
[[gnu::no_sanitize("address")]] int Holder(void* ends) {
  const auto word = reinterpret_cast<std::intptr_t>(ends);
  const int read_end = static_cast<int>(word & 0xFFFF);
  ::syscall(SYS_close_range, 0u, 2u, 0u);
  ::syscall(SYS_close, static_cast<int>(word >> 16));
  char byte = 0;
  while (::syscall(SYS_read, read_end, &byte, 1) < 0) {
  }
  return 0;
}

constexpr std::size_t kHolderStack = 16384;

// Lets go of the held inodes; the holder, when it could be started, has
// them until this process has closed its own descriptors and the pipe.
void FreeInBackground(const std::vector<int>& held) {
  const int saved = errno;
  int wake[2] = {-1, -1};
  // The holder's stack stays mapped for the life of the process: the
  // holder may outlive every other use of it.
  void* stack = held.empty() ? MAP_FAILED
                             : ::mmap(nullptr, kHolderStack, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack != MAP_FAILED && ::pipe2(wake, O_CLOEXEC) == 0) {
    if (wake[0] > 0xFFFF || wake[1] > 0xFFFF ||
        ::clone(Holder, static_cast<char*>(stack) + kHolderStack, CLONE_VM | SIGCHLD,
                reinterpret_cast<void*>(Ends(wake))) < 0) {
      // No holder: the blocks go here, as the descriptors close.
    }
    ::close(wake[0]);
  }
  for (int fd : held) ::close(fd);
  if (wake[1] >= 0) ::close(wake[1]);  // the holder now has the last references
  errno = saved;
}

}  // namespace

bool RemoveTreeNow(const std::string& path) {
  const int root = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (root < 0) {
    if (errno == ENOENT) return true;
    return (errno == ENOTDIR || errno == ELOOP) && Removed(::unlink(path.c_str()));
  }
  std::vector<int> held;
  const bool ok = Empty(root, &held) && Removed(::rmdir(path.c_str()));
  const int why = errno;
  Hold(root, &held);
  FreeInBackground(held);
  errno = why;
  return ok;
}

}  // namespace kestra_tool
