// The registry files of a board, checked before a process attaches: a
// registry that cannot be read must not pass for an empty one, or the
// library would set itself up for the wrong processor without a word.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "board/board_check.h"
#include "os/host_file.h"
#include "os/registry_api.h"
#include "os/registry_store.h"
#include "os/registry_tree.h"

namespace sim::os {
bool RegistryFilesSound(const std::string& dir, std::string* why) {
  const std::string data = dir + "/registry.dat";
  const std::string lock = dir + "/registry.lock";
  // The lock file is made on first use; one that cannot be locked would let
  // the registry be read and written as if nobody else used it. Opened, it
  // goes with the registry read to this process's copy.
  int lock_fd = -1;
  struct stat st {};
  if (sim::board::OpenOptionalFile(lock, "registry.lock", &lock_fd, &st, why) ==
      sim::board::OptionalFile::kFaulty) {
    return false;
  }
  auto refuse = [&](std::string what) {
    if (lock_fd >= 0) ::close(lock_fd);
    *why = std::move(what);
    return false;
  };
  // Opened first and judged by what was opened: the status of its name is
  // looked at only to say why it cannot be opened. Not blocking, so that a
  // FIFO in its place is told apart rather than waited on.
  const int data_fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (data_fd < 0) {
    const int error = errno;
    if (::stat(data.c_str(), &st) != 0) {
      return refuse(errno == ENOENT ? "registry.dat is missing"
                                    : "registry.dat: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(st.st_mode)) return refuse("registry.dat is not a file");
    return refuse("registry.dat cannot be read: " + std::string(std::strerror(error)));
  }
  std::string bytes;
  int error = 0;
  const bool regular = ::fstat(data_fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ReadOpenFile(data_fd, st.st_size, &bytes, &error);
  ::close(data_fd);
  if (!regular) return refuse("registry.dat is not a file");
  if (!read) return refuse("registry.dat cannot be read: " + std::string(std::strerror(error)));
  reg::Tree tree;
  if (!reg::Parse(bytes, &tree)) return refuse("registry.dat is damaged");
  reg::OfferRegistry(dir, std::move(tree), st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     lock_fd);
  return true;
}

}  // namespace sim::os
