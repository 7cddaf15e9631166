/*
 * Reserves disk blocks for a file range, and keeps a table of mapped address ranges with their
 * file paths. NoteMapping claims a slot, ForgetMapping frees it, and MappedFileAt searches them
 * all without a lock.
 */
#include "board/disk_space.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace sim::board {
namespace {

// A fixed table a signal handler can read: a slot is published by its end
// address, written last.
struct MappingSlot {
  std::atomic<std::uintptr_t> begin;
  std::atomic<std::uintptr_t> end;
  char path[512];
};
constexpr int kSlots = 32;
MappingSlot g_slots[kSlots];

}  // namespace

std::string NoSpaceMessage(const std::string& path) {
  return "no space left on the board's disk (" + path + ")";
}

bool ReserveBlocks(int fd, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return true;
  int r = 0;
  do {
    // The error comes back as the return value, not in errno, so a failure is copied there below.
    r = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (r == EINTR);
  if (r == 0 || r == EOPNOTSUPP || r == EINVAL) return true;
  errno = r;
  return false;
}

void NoteMapping(const void* address, std::size_t size, const std::string& path) {
  for (MappingSlot& s : g_slots) {
    std::uintptr_t free = 0;
    // Swapping 0 for 1 claims the slot against other threads, and lookups skip a begin of 1. With
    // all 32 slots taken, the mapping goes unrecorded.
    if (s.begin.load() != 0 || !s.begin.compare_exchange_strong(free, 1)) continue;
    std::strncpy(s.path, path.c_str(), sizeof s.path - 1);
    s.path[sizeof s.path - 1] = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    s.begin.store(at);
    s.end.store(at + size);
    return;
  }
}

void ForgetMapping(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (MappingSlot& s : g_slots) {
    if (s.begin.load() == at && at != 0) {
      // Clearing end first stops lookups matching before begin 0 offers the slot for reuse.
      s.end.store(0);
      s.begin.store(0);
    }
  }
}

const char* MappedFileAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const MappingSlot& s : g_slots) {
    const std::uintptr_t begin = s.begin.load();
    // The end is exclusive: 0x200 bytes at 0x1000 match up to 0x11FF.
    if (begin > 1 && at >= begin && at < s.end.load()) return s.path;
  }
  return nullptr;
}

}  // namespace sim::board
