// Resolving CE paths to host paths below the board's root.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/ce_types.h"

namespace sim::os {

struct ResolvedPath {
  std::string host;   // the host path (the name as given when it does not exist yet)
  std::string leaf;   // the last name as the caller spelled it (UTF-8)
  bool root = false;  // the path is the root itself
  bool exists = false;
  bool directory = false;
  dev_t device = 0;  // identity of an existing entry
  ino_t inode = 0;
};

// ERROR_SUCCESS or the CE error for the path: ERROR_INVALID_PARAMETER (null),
// ERROR_PATH_NOT_FOUND (empty path, missing folder on the way),
// ERROR_INVALID_NAME (characters CE does not allow in names),
// ERROR_ACCESS_DENIED (".." or a link: the path could leave the root).
DWORD ResolvePath(LPCWSTR ce_path, ResolvedPath* out);

// The CE error for a failed host call.
DWORD ErrorFromErrno(int error);

}  // namespace sim::os
