#include "os/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace sim::os {

bool ReadOpenFile(int fd, long size, std::string* bytes, int* error) {
  // Read straight into the result; a file larger than it said (or one whose
  // status tells no size, as /proc's) makes room as it goes.
  constexpr std::size_t kFirstRoom = 4096;
  constexpr std::size_t kMostRoomAtOnce = std::size_t{1} << 20;
  const std::size_t known = size < 0 ? 0 : static_cast<std::size_t>(size);
  bytes->resize(size < 0 ? kFirstRoom : std::min(known + 1, kMostRoomAtOnce));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes->size()) bytes->resize(bytes->size() * 2);
    const std::size_t want = bytes->size() - got;
    const ssize_t n = ::read(fd, bytes->data() + got, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error != nullptr) *error = errno;
      bytes->clear();
      return false;
    }
    got += static_cast<std::size_t>(n);
    if (n == 0 || (size >= 0 && got == known && static_cast<std::size_t>(n) < want)) break;
  }
  bytes->resize(got);
  return true;
}

bool ReadHostFile(const std::string& path, std::string* bytes, int* error) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const bool read = ReadOpenFile(fd, -1, bytes, error);
  ::close(fd);
  return read;
}

}  // namespace sim::os
