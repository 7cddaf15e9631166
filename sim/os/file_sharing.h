// Who has which file of a board open, board-wide: the table lives in the
// file files.lock of the board directory and is read and changed under a
// lock on that file, so that opens in different processes see each other's
// access and share modes. Entries of processes that have ended are dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ce_types.h"

namespace sim::os {

struct OpenFileEntry {
  std::uint32_t pid;
  std::uint32_t access;  // GENERIC_READ / GENERIC_WRITE as opened
  std::uint32_t share;   // FILE_SHARE_READ / FILE_SHARE_WRITE
  std::uint32_t reserved;
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t serial;
};
static_assert(sizeof(OpenFileEntry) == 40);

// Holds the board-wide lock on the table of one board for its lifetime.
class OpenFileTable {
 public:
  explicit OpenFileTable(const std::string& board_dir);
  ~OpenFileTable();
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  bool ok() const { return fd_ >= 0; }

  // True when an open with this access and share mode may join the opens of
  // the file that exist.
  bool Compatible(dev_t device, ino_t inode, DWORD access, DWORD share) const;
  bool InUse(dev_t device, ino_t inode) const;
  // Records an open; returns its serial (0 when the table cannot be written).
  std::uint64_t Add(dev_t device, ino_t inode, DWORD access, DWORD share);
  void Remove(std::uint64_t serial, std::uint32_t pid);

 private:
  bool Save();

  int fd_ = -1;
  std::uint64_t next_serial_ = 1;
  std::vector<OpenFileEntry> entries_;
};

// Read and write rights an access mask grants.
bool WantsRead(DWORD access);
bool WantsWrite(DWORD access);

}  // namespace sim::os
