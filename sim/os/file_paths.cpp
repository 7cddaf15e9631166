/*
 * Turns CE path text into a host path below the board's fs directory, one name at a time.
 * ResolvePath splits the text and asks FindEntry for each name in the host folder reached so far,
 * so the spelling found on disk carries into later lookups. A missing last name still counts as
 * success with exists left false, which lets a caller create it. ErrorFromErrno turns failed host
 * calls into CE errors, and HostPath passes on just the path string.
 */
#include "os/file_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "board/board.h"
#include "os/files_api.h"
#include "os/text.h"

namespace sim::os {
namespace {

bool AllowedInName(char16_t c) {
  if (c < 0x20) return false;
  for (char16_t bad : u"<>:\"|?*") {
    // The loop over the literal also visits its terminating zero, which the bad != 0 test skips.
    if (bad != 0 && c == bad) return false;
  }
  return true;
}

// The entry of dir named name, exactly or else without regard to case.
// Empty when there is none.
std::string FindEntry(const std::string& dir, const std::u16string& name) {
  const std::string exact = ToUtf8(name);
  struct stat st {};
  // The exact spelling wins over names that differ in case and saves scanning the folder. lstat
  // also finds a link whose target is gone, so ResolvePath can refuse it.
  if (::lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // Of names that differ only in case (made on the host), take the first
    // in byte order, so every process picks the same.
    if (SameNameNoCase(FromUtf8(entry), name) && (found.empty() || entry < found)) found = entry;
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string FileSystemRoot() {
  const std::string root = sim::board::Directory() + "/fs";
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/windows").c_str(), 0755);
  }
  return root;
}

DWORD ResolvePath(LPCWSTR ce_path, ResolvedPath* out) {
  *out = ResolvedPath{};
  if (ce_path == nullptr) return ERROR_INVALID_PARAMETER;
  const std::u16string_view text(ce_path);
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  // The <= lets the last part be handled: end becomes text.size(), start then moves one past it
  // and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view part = text.substr(start, end - start);
    start = end + 1;
    // Leading, doubled and trailing separators give empty parts, so "\a\\b\" yields a and b, and
    // "\" yields no parts, which means the root.
    if (part.empty() || part == u".") continue;
    // Refused even where the path would stay inside the root, as in "a\..\b".
    if (part == u"..") return ERROR_ACCESS_DENIED;
    for (char16_t c : part) {
      if (!AllowedInName(c)) return ERROR_INVALID_NAME;
    }
    parts.emplace_back(part);
  }
  std::string host = FileSystemRoot();
  out->root = parts.empty();
  if (!parts.empty()) out->leaf = ToUtf8(parts.back());
  struct stat st {};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string entry = FindEntry(host, parts[i]);
    if (entry.empty()) {
      // Only the last name may be missing. With just fs/windows present, "\Windows\new.txt" gives
      // fs/windows/new.txt with exists false, while "\none\new.txt" fails here.
      if (!last) return ERROR_PATH_NOT_FOUND;
      out->host = host + "/" + ToUtf8(parts[i]);
      return ERROR_SUCCESS;
    }
    host += "/" + entry;
    if (::lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
    // A link could lead anywhere on the host: CE paths do not follow them.
    if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  }
  // For the root the loop above never ran, so st must be filled here before its fields are copied.
  if (parts.empty() && ::lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
  out->host = host;
  out->exists = true;
  out->directory = S_ISDIR(st.st_mode);
  out->device = st.st_dev;
  out->inode = st.st_ino;
  return ERROR_SUCCESS;
}

DWORD HostPath(LPCWSTR ce_path, std::string* host) {
  ResolvedPath r;
  const DWORD error = ResolvePath(ce_path, &r);
  // On failure *host keeps what the caller had in it.
  if (error == ERROR_SUCCESS) *host = r.host;
  return error;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case EBUSY:
    case EINVAL:
    case ENOTEMPTY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace sim::os
