// What a board's files must look like before a process attaches to them. A
// damaged file is refused as it stands: a process that took zeros or garbage
// for register memory or for a lock would hang or lie, and rewriting the
// file would lose what a user could still recover from it.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sim::board {

struct SharedHeader;

// The board file a shared lock lives in: a process holding the lock has it
// mapped.
struct BoardFile {
  dev_t device;
  ino_t inode;
};

// Whether a header read from a board.bin of file_size bytes is one this
// build wrote: size, magic, layout and every field within its range. *why
// names the first field found wrong.
bool HeaderIsSound(const SharedHeader& header, std::size_t file_size, const BoardFile& file,
                   std::string* why);

// Whether m is a robust process-shared mutex of the given type as
// pthread_mutex_init made it, free or held by a thread of another process
// that has the file mapped. A lock word naming a thread that is gone (the
// kernel marks a dying owner's locks instead), one of this process (which
// is not attached yet) or of a process that never mapped the board would
// make every locker wait for ever.
bool SharedLockIsSound(const pthread_mutex_t& m, int type, const BoardFile& file);

// The checks of the other board files, by path: the register memory must
// exist as a regular file of at least size bytes.
bool RegisterMemoryIsSound(const std::string& path, std::size_t size);

}  // namespace sim::board
