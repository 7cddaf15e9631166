// A board file opened with an exclusive lock held on it: the board-wide
// lock of the stores that keep their state in files (registry, file sharing).
#pragma once

#include <string>

namespace sim::os {

// Opens (creating) path and waits for an exclusive lock on it. Returns the
// descriptor, or -1; closing the descriptor releases the lock. The file is
// opened anew for each use, so a forked child never shares its parent's lock.
int OpenLockedFile(const std::string& path);

}  // namespace sim::os
