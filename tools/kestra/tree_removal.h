// Removing a board directory that is no longer wanted without making the
// caller wait for its disk blocks. On a disk that discards what it frees,
// giving a file's blocks back costs a wait on the device for each extent
// (well over a millisecond for an old board), while taking its names away
// costs almost nothing as long as something still holds the file open. So
// every name of the tree goes at once, and a holder process keeps the
// inodes until this process has let go of them, then ends: the blocks are
// given back there. Nothing can stay behind: an inode without names is
// freed by the kernel when its last holder closes it or ends, and by the
// file system's own recovery after a crash.
#pragma once

#include <string>

namespace kestra_tool {

// Removes the tree at path (nothing there counts as removed). False, with
// errno, when a name in it could not be removed.
bool RemoveTreeNow(const std::string& path);

}  // namespace kestra_tool
