// Removing a board directory that is no longer wanted, without making the
// caller wait for its disk blocks. On a disk that discards what it frees,
// giving a file's blocks back costs a wait on the device per extent (well
// over a millisecond for an old board); taking its names away costs almost
// nothing while something still holds the file open. So every name of the
// tree goes at once, and the inodes are held by a short-lived child process
// that lets go of them once this process has: the blocks are given back
// there. Nothing can stay behind: an inode without names is freed by the
// kernel when its last holder closes it or ends, and by the file system's
// own recovery after a crash.
#pragma once

#include <string>

namespace kestra_tool {

// Removes the tree at path (nothing there counts as removed). False, with
// errno, when a name in it could not be removed.
bool RemoveTreeNow(const std::string& path);

}  // namespace kestra_tool
