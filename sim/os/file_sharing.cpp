/*
 * Keeps the list of open files that the processes of a board share, and decides whether a new open
 * fits the ones already there. Constructing a table locks and loads the file, and destroying it
 * lets go, so a check followed by Add must use one object to be a single step for other processes.
 * Callers test ok() first, because the methods do not check the descriptor themselves. Changes
 * reach the file through Save, which rewrites the whole table.
 */
#include "os/file_sharing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/locked_file.h"

namespace sim::os {
namespace {

constexpr DWORD kGenericAll = 0x10000000;
constexpr DWORD kGenericExecute = 0x20000000;

bool Alive(std::uint32_t pid) {
  // Signal 0 delivers nothing and just tests that the process exists; EPERM means it exists but
  // may not be signalled by this one.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool WantsRead(DWORD access) {
  // Execute access counts as reading here, so it takes part in sharing like a read.
  return (access & (GENERIC_READ | kGenericAll | kGenericExecute)) != 0;
}
bool WantsWrite(DWORD access) {
  return (access & (GENERIC_WRITE | kGenericAll)) != 0;
}

OpenFileTable::OpenFileTable(const std::string& board_dir) {
  fd_ = OpenLockedFile(board_dir + "/files.lock");
  if (fd_ < 0) return;
  // Layout: the next serial, then the entries.
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  // A new, empty file fails this test and leaves the table with no entries and the first serial at
  // 1.
  if (size >= static_cast<off_t>(sizeof next_serial_)) {
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (::pread(fd_, bytes.data(), bytes.size(), 0) == size) {
      std::memcpy(&next_serial_, bytes.data(), sizeof next_serial_);
      // The division drops an incomplete entry at the end: 98 bytes less the 8 of the serial leave
      // 90, which is 2 entries of 40.
      const std::size_t count = (bytes.size() - sizeof next_serial_) / sizeof(OpenFileEntry);
      for (std::size_t i = 0; i < count; ++i) {
        OpenFileEntry e;
        std::memcpy(&e, bytes.data() + sizeof next_serial_ + i * sizeof e, sizeof e);
        // Dead entries are dropped in memory only; they leave the file at the next Save.
        if (Alive(e.pid)) entries_.push_back(e);
      }
    }
  }
  // Add returns 0 for failure, so 0 must not be given out as a serial.
  if (next_serial_ == 0) next_serial_ = 1;
}

OpenFileTable::~OpenFileTable() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool OpenFileTable::Compatible(dev_t device, ino_t inode, DWORD access, DWORD share) const {
  // An open without the right to read or write (for the size, say) takes no
  // part in sharing.
  if (!WantsRead(access) && !WantsWrite(access)) return true;
  for (const OpenFileEntry& e : entries_) {
    if (e.device != device || e.inode != inode) continue;
    if (!WantsRead(e.access) && !WantsWrite(e.access)) continue;
    // Both sides must agree: the old open has to share what the new one wants, and the new one has
    // to share what the old one has. If a reader shares only reading, a new writer fails on the
    // second test even when it shares everything itself.
    if (WantsRead(access) && (e.share & FILE_SHARE_READ) == 0) return false;
    if (WantsWrite(access) && (e.share & FILE_SHARE_WRITE) == 0) return false;
    if (WantsRead(e.access) && (share & FILE_SHARE_READ) == 0) return false;
    if (WantsWrite(e.access) && (share & FILE_SHARE_WRITE) == 0) return false;
  }
  return true;
}

bool OpenFileTable::InUse(dev_t device, ino_t inode) const {
  // Unlike Compatible, this also counts opens that have neither read nor write rights.
  for (const OpenFileEntry& e : entries_) {
    if (e.device == device && e.inode == inode) return true;
  }
  return false;
}

std::uint64_t OpenFileTable::Add(dev_t device, ino_t inode, DWORD access, DWORD share) {
  OpenFileEntry e{};
  e.pid = static_cast<std::uint32_t>(::getpid());
  e.access = access;
  e.share = share;
  e.device = device;
  e.inode = inode;
  e.serial = next_serial_++;
  entries_.push_back(e);
  if (!Save()) {
    // The entry is taken back so that memory does not list an open the caller was told had failed.
    entries_.pop_back();
    return 0;
  }
  return e.serial;
}

void OpenFileTable::Remove(std::uint64_t serial, std::uint32_t pid) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->serial == serial && it->pid == pid) {
      entries_.erase(it);
      Save();
      return;
    }
  }
}

bool OpenFileTable::Save() {
  std::vector<char> bytes(sizeof next_serial_ + entries_.size() * sizeof(OpenFileEntry));
  std::memcpy(bytes.data(), &next_serial_, sizeof next_serial_);
  if (!entries_.empty()) {
    std::memcpy(bytes.data() + sizeof next_serial_, entries_.data(),
                entries_.size() * sizeof(OpenFileEntry));
  }
  // The cut comes after the write so that a shorter table leaves no old entries behind: going from
  // 3 entries to 2 shrinks the file from 128 to 88 bytes.
  return ::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
         ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
}

}  // namespace sim::os
