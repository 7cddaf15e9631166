#include "board/area_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/board_check.h"
#include "board/disk_space.h"

namespace sim::board {

namespace {

// The blocks of areas.bin this process has reserved last, whole blocks
// (as the file system gives them): areas placed one after another mostly
// fall in the block of the one before, which needs no second reservation.
struct Reserved {
  const AreaDirectory* directory = nullptr;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
} g_reserved;

constexpr std::uint64_t kBlock = 4096;

bool Reserve(const AreaDirectory* d, int fd, std::uint64_t offset, std::uint64_t size) {
  Reserved& r = g_reserved;
  if (r.directory == d && offset >= r.begin && offset + size <= r.end) return true;
  const std::uint64_t begin = offset / kBlock * kBlock;
  const std::uint64_t end =
      std::min((offset + size + kBlock - 1) / kBlock * kBlock, kAreasFileSize);
  if (!ReserveBlocks(fd, begin, end - begin)) return false;
  r = Reserved{d, begin, end};
  return true;
}

}  // namespace

bool LayAreas(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return true;  // the check judges it
  // Laid under a name of its own and linked into place whole, so that a
  // process attaching at the same time never sees it half made; of two
  // processes laying it at once, the first link wins.
  const std::string fresh = path + ".new." + std::to_string(::getpid());
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct {
    char magic[8];
    std::uint32_t layout;
    std::uint32_t count;
  } head{};
  std::memcpy(head.magic, kAreasMagic, sizeof kAreasMagic);
  head.layout = kAreasLayout;
  const bool written = ::ftruncate(fd, static_cast<off_t>(kAreasFileSize)) == 0 &&
                       ReserveBlocks(fd, 0, kFirstAreaOffset) &&
                       ::pwrite(fd, &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  int why = errno;
  ::close(fd);
  const bool linked = written && (::link(fresh.c_str(), path.c_str()) == 0 || errno == EEXIST);
  if (written && !linked) why = errno;
  ::unlink(fresh.c_str());
  errno = why;
  return linked;
}

AreaDirectory* MapAreas(const std::string& path, std::string* why, bool* missing) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (missing != nullptr) *missing = fd < 0 && errno == ENOENT;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    *why = "not a file";
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) != kAreasFileSize) {
    ::close(fd);
    *why = "its size is wrong";
    return nullptr;
  }
  void* p = ::mmap(nullptr, kAreasFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    *why = std::string("cannot be mapped: ") + std::strerror(errno);
    return nullptr;
  }
  // Areas are reached a word here and there; reading ahead would only fill
  // the page cache with the file's holes.
  ::madvise(p, kAreasFileSize, MADV_RANDOM);
  auto* directory = static_cast<AreaDirectory*>(p);
  if (!AreasAreSound(*directory, static_cast<std::size_t>(st.st_size), why)) {
    ::munmap(p, kAreasFileSize);
    return nullptr;
  }
  NoteMapping(p, kAreasFileSize, path);
  return directory;
}

void UnmapAreas(AreaDirectory* directory) {
  ForgetMapping(directory);
  if (g_reserved.directory == directory) g_reserved = {};
  if (directory != nullptr) ::munmap(directory, kAreasFileSize);
}

namespace {

const AreaEntry* Find(const AreaDirectory& d, std::uint32_t count, const char* name) {
  for (std::uint32_t i = 0; i < count && i < kMaxSharedAreas; ++i) {
    if (std::strncmp(d.entries[i].name, name, kAreaNameSize) == 0) return &d.entries[i];
  }
  return nullptr;
}

void* AddressOf(AreaDirectory* d, const AreaEntry& e, std::size_t size, std::string* why) {
  // An area is placed whole when it is first asked for: a shorter one was
  // made by another build or written over.
  if (e.size < size) {
    *why = "is damaged (areas.bin holds it short)";
    return nullptr;
  }
  return reinterpret_cast<std::uint8_t*>(d) + e.offset;
}

}  // namespace

void* PlaceArea(AreaDirectory* d, const std::string& path, const char* name, std::size_t size,
                std::string* why) {
  if (const AreaEntry* e = Find(*d, d->count.load(std::memory_order_acquire), name)) {
    return AddressOf(d, *e, size, why);
  }
  if (std::strlen(name) >= kAreaNameSize || size == 0) {
    *why = "cannot be placed (its name is too long or its size 0)";
    return nullptr;
  }
  // Placing is rare (once per area in the life of a board): the file's own
  // lock keeps two processes from placing at once.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    *why = std::string("cannot be placed (") + path + ": " + std::strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  void* p = nullptr;
  const std::uint32_t n = d->count.load(std::memory_order_acquire);
  if (const AreaEntry* e = Find(*d, n, name)) {
    p = AddressOf(d, *e, size, why);
  } else {
    const std::uint64_t end =
        n == 0 ? kFirstAreaOffset : d->entries[n - 1].offset + d->entries[n - 1].size;
    const std::uint64_t offset = (end + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
    if (n >= kMaxSharedAreas || offset > kAreasFileSize || size > kAreasFileSize - offset) {
      *why = "cannot be placed (areas.bin is full)";
    } else if (!Reserve(d, fd, offset, size)) {
      // Its pages get their disk blocks now: a write into a hole on a full
      // disk would end the process with a bus error.
      *why = "cannot be placed: " +
             (errno == ENOSPC ? NoSpaceMessage(path) : path + ": " + std::strerror(errno));
    } else {
      AreaEntry& e = d->entries[n];
      std::memset(e.name, 0, sizeof e.name);
      std::memcpy(e.name, name, std::strlen(name));
      e.offset = offset;
      e.size = size;
      d->count.store(n + 1, std::memory_order_release);
      p = reinterpret_cast<std::uint8_t*>(d) + offset;
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return p;
}

}  // namespace sim::board
