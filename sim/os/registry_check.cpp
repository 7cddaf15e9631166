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
  // the registry be read and written as if nobody else used it.
  if (!sim::board::OptionalFileIsSound(lock, "registry.lock", why)) return false;
  struct stat st {};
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
  if (!ReadHostFile(data, &bytes)) {
    *why = "registry.dat cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  reg::Tree tree;
  if (!reg::Parse(bytes, &tree)) {
    *why = "registry.dat is damaged";
    return false;
  }
  reg::OfferRegistry(
      dir, std::move(tree), st.st_ino, st.st_size,
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  return true;
}

}  // namespace sim::os
