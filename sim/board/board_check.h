// What a board's files must look like before a process attaches to them. A
// damaged file is refused as it stands: a process that took zeros or garbage
// for register memory or for a lock would hang or lie, and rewriting the
// file would lose what a user could still recover from it.
#pragma once

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sim::board {

struct SharedHeader;
struct AreaDirectory;

// Every process attached to a board holds a read lock on one byte of its
// board.bin, at kAttachedMark + its process id (beyond the end of the file):
// so another process can tell whether a lock word names a thread of a
// process that is on the board. A forked child takes its own mark.
constexpr off_t kAttachedMark = off_t{1} << 40;
// Sets the mark of this process, whose id is process, on the open board.bin
// fd; false when refused.
bool MarkAttached(int fd, long process);
// Whether process holds its mark on the board.bin at path, or open as fd
// (a process's own mark never shows through it).
bool ProcessAttached(const std::string& path, long process);
bool ProcessMarked(int fd, long process);

// Whether a header read from a board.bin of file_size bytes is one this
// build wrote: size, magic, layout and every field within its range. *why
// names the first field found wrong.
bool HeaderIsSound(const SharedHeader& header, std::size_t file_size, const std::string& path,
                   std::string* why);

// Whether m is a robust process-shared mutex of the given type as
// pthread_mutex_init made it, free or held by a thread of another process
// attached to the board at path. A lock word naming a thread that is gone
// (the kernel marks a dying owner's locks instead), one of this process
// (which is not attached yet) or of a process that is not on the board
// would make every locker wait for ever.
bool SharedLockIsSound(const pthread_mutex_t& m, int type, const std::string& path);

// Whether a block lock does not name this process, which is not attached
// yet and would wait for itself for ever. Any other word is a holder that
// is on the board or one a locker takes over once it finds it gone.
struct BlockLock;
bool BlockLockIsSound(const BlockLock& lock);

// The checks of the other board files, by path: the register memory must
// exist as a regular file of at least size bytes.
bool RegisterMemoryIsSound(const std::string& path, std::size_t size);

// Whether a board file made on first use, at path and called name, is
// absent or a regular file (maybe through a link) this process can open to
// read and write. Opening it with O_CREAT would make a file at the end of a
// link that leads nowhere, or fail only later under a misleading message.
// *why names the file and its fault.
bool OptionalFileIsSound(const std::string& path, const char* name, std::string* why);

// The same check for a caller that goes on with the file: kPresent with *fd
// open to read and write (the caller closes it) and *st the file's status,
// kAbsent, or kFaulty with *why set. A regular file that is not a link, or
// no file, costs one open and one look at the open file's status.
enum class OptionalFile { kAbsent, kPresent, kFaulty };
OptionalFile OpenOptionalFile(const std::string& path, const char* name, int* fd, struct stat* st,
                              std::string* why);

// Whether the directory of a mapped areas.bin of file_size bytes is one this
// build wrote: every area named once, within the file and after the one
// before it. *why names the first fault found.
bool AreasAreSound(const AreaDirectory& directory, std::size_t file_size, std::string* why);

}  // namespace sim::board
