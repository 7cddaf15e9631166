// The registry files of a board, checked before a process attaches: a
// registry that cannot be read must not pass for an empty one, or the
// library would set itself up for the wrong processor without a word.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/registry_api.h"
#include "os/registry_tree.h"

namespace sim::os {
namespace {

bool ReadFile(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    bytes->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool RegistryFilesSound(const std::string& dir, std::string* why) {
  const std::string data = dir + "/registry.dat";
  const std::string lock = dir + "/registry.lock";
  struct stat st {};
  if (::stat(lock.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *why = "registry.lock is not a file";
    return false;
  }
  if (::stat(data.c_str(), &st) != 0) {
    *why = errno == ENOENT ? "registry.dat is missing"
                           : "registry.dat: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "registry.dat is not a file";
    return false;
  }
  std::string bytes;
  if (!ReadFile(data, &bytes)) {
    *why = "registry.dat cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  reg::Tree tree;
  if (!reg::Parse(bytes, &tree)) {
    *why = "registry.dat is damaged";
    return false;
  }
  return true;
}

}  // namespace sim::os
