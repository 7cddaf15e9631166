// The board's CE file system as the simulated platform keeps it: every CE
// path lives under the board's root directory <board>/fs, where "\windows\x"
// is <board>/fs/windows/x. Names match existing entries without regard to
// case, as on CE; no CE path reaches outside the root.
#pragma once

#include <string>

#include "platform/ce_types.h"

namespace sim::os {

// SetFilePointer methods and results, and error codes of the file calls
// beyond those the library itself uses.
constexpr DWORD kFileBegin = 0;
constexpr DWORD kFileCurrent = 1;
constexpr DWORD kFileEnd = 2;
constexpr DWORD kInvalidSetFilePointer = 0xFFFFFFFF;
constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorNegativeSeek = 131;
constexpr DWORD kErrorFilenameTooLong = 206;

// The host directory of the attached board's CE root (made when missing,
// with its "windows" folder).
std::string FileSystemRoot();

// The host path a CE path stands for, following existing names without
// regard to case. Returns ERROR_SUCCESS, or the CE error the file calls give
// for that path (ERROR_ACCESS_DENIED for one that would leave the root,
// ERROR_PATH_NOT_FOUND when a folder on the way is missing).
DWORD HostPath(LPCWSTR ce_path, std::string* host);

}  // namespace sim::os
