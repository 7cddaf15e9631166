/*
 * Reads a whole host file into a string in blocks of up to 64 KiB, retrying interrupted reads.
 */
#include "os/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sim::os {

bool ReadHostFile(const std::string& path, std::string* bytes, int* error) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and means success; after an error *bytes keeps what was read so
    // far.
    if (n <= 0) {
      if (n < 0 && error != nullptr) *error = errno;
      ::close(fd);
      return n == 0;
    }
    bytes->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace sim::os
