// CreateFileW and the file calls. A device name reaches its stream device;
// any other name is a file of the board's CE file system (files_api.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "board/board.h"
#include "board/flashdisk.h"
#include "os/devices.h"
#include "os/file_paths.h"
#include "os/file_sharing.h"
#include "os/files_api.h"
#include "os/handles.h"
#include "platform/coredll.h"

namespace sim::os {
namespace {

// Sets the error and yields FALSE, so a BOOL call can fail in one return statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// What a read-only partition answers to a change of its files.
constexpr DWORD kErrorWriteProtect = 19;

// An open file of the board. Closing the handle closes the host file and
// takes the open out of the board's table of opens.
class FileObject : public KernelObject {
 public:
  // Takes over fd and the table entry that serial names; the destructor gives up both. The process
  // id is kept because a forked copy of the object must not remove the entry.
  FileObject(int fd, DWORD access, std::string board_dir, std::uint64_t serial)
      : fd_(fd),
        access_(access),
        board_dir_(std::move(board_dir)),
        serial_(serial),
        pid_(static_cast<std::uint32_t>(::getpid())) {}

  ~FileObject() override {
    ::close(fd_);
    // A forked child closing what it inherited leaves its parent's open alone.
    if (static_cast<std::uint32_t>(::getpid()) != pid_) return;
    // If the table cannot be opened, the entry stays in the file until a later load finds this
    // process gone.
    OpenFileTable table(board_dir_);
    if (table.ok()) table.Remove(serial_, pid_);
  }

  BOOL Read(LPVOID buffer, DWORD size, LPDWORD read) override {
    // Zeroed first so that the early refusals below report no bytes.
    if (read != nullptr) *read = 0;
    if (!WantsRead(access_)) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    // One host read may return less than asked, so the loop goes on until the buffer is full or
    // the file ends. With 60 bytes left and a size of 100, the first read gives 60, the next gives
    // 0, and the call succeeds with 60.
    while (done < size) {
      const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes read before the error are still reported, as the file position has already moved
        // past them.
        if (read != nullptr) *read = done;
        return Fail(ERROR_READ_FAULT);
      }
      if (n == 0) break;  // the end of the file: success with fewer bytes
      done += static_cast<DWORD>(n);
    }
    if (read != nullptr) *read = done;
    return TRUE;
  }

  BOOL Write(LPCVOID buffer, DWORD size, LPDWORD written) override {
    if (written != nullptr) *written = 0;
    if (!WantsWrite(access_)) return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    // The simulated fault is tested before the loop, so a refused write leaves the file unchanged.
    if (sim::board::HasFault(sim::board::kFaultDiskWriteRefused)) return Fail(ERROR_WRITE_FAULT);
    DWORD done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 counts as failure too; otherwise the loop could repeat forever without
      // progress.
      if (n <= 0) {
        if (written != nullptr) *written = done;
        return Fail(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? kErrorDiskFull
                                                                  : ERROR_WRITE_FAULT);
      }
      done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    return TRUE;
  }

  DWORD Size(LPDWORD high) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The size is split in two halves: 0x100000005 bytes give 1 in *high and 5 as the result. With
    // a null high just the low half comes back.
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);  // tells a size of 0xFFFFFFFF from a failure
    return static_cast<DWORD>(size);
  }

  DWORD Seek(LONG distance, PLONG distance_high, DWORD method) override {
    // With a high part the distance is 64-bit; without, a signed 32-bit one.
    std::int64_t move = distance;
    // The low half goes through an unsigned type so that its top bit does not spread into the high
    // half. A high part of 0 with low bits 0x80000000 moves forward by 2147483648, and a high part
    // of -1 with a low part of -10 moves back by 10.
    if (distance_high != nullptr) {
      move = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32 |
          static_cast<std::uint32_t>(distance));
    }
    std::int64_t base = 0;
    if (method == kFileCurrent) {
      // Moving by 0 only asks for the position. Up to the final lseek nothing changes it, so a
      // rejected seek leaves the file where it was.
      base = ::lseek(fd_, 0, SEEK_CUR);
    } else if (method == kFileEnd) {
      struct stat st {};
      base = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    } else if (method != kFileBegin) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return kInvalidSetFilePointer;
    }
    // Either host call above gives -1 when it fails.
    if (base < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return kInvalidSetFilePointer;
    }
    const std::int64_t target = base + move;
    if (target < 0) {
      SetLastError(kErrorNegativeSeek);
      return kInvalidSetFilePointer;
    }
    // The limit is 0xFFFFFFFE because 0xFFFFFFFF is the failure result.
    if (distance_high == nullptr && target > 0xFFFFFFFE) {
      SetLastError(ERROR_INVALID_PARAMETER);  // not expressible without the high part
      return kInvalidSetFilePointer;
    }
    // A target beyond the end is accepted; the file grows only once something is written there.
    if (::lseek(fd_, target, SEEK_SET) < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return kInvalidSetFilePointer;
    }
    if (distance_high != nullptr) *distance_high = static_cast<LONG>(target >> 32);
    // With a high part, a valid low half may equal the failure result, and the cleared error lets
    // the caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
  }

 private:
  int fd_;
  DWORD access_;
  std::string board_dir_;
  std::uint64_t serial_;
  std::uint32_t pid_;
};

int OpenFlags(DWORD access) {
  const bool r = WantsRead(access);
  const bool w = WantsWrite(access);
  // An open with neither right still gets a read-only descriptor, which Size and Seek can use,
  // while Read and Write refuse by the handle's own access. O_NOFOLLOW makes the open fail if the
  // last name has become a link since ResolvePath looked.
  return (w ? (r ? O_RDWR : O_WRONLY) : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
}

HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition) {
  // The range test relies on the five dispositions being consecutive numbers from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_ALWAYS has no such demand, so it can empty a file for a handle that may not write; the
  // flags are widened for that case further down.
  if (disposition == TRUNCATE_EXISTING && !WantsWrite(access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto fail = [](DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  const std::string board_dir = sim::board::Directory();
  // The whole open, from looking at the name to recording the open, happens
  // under the board's lock on its opens.
  OpenFileTable table(board_dir);
  if (!table.ok()) return fail(ERROR_GEN_FAILURE);
  ResolvedPath path;
  const DWORD error = ResolvePath(name, &path);
  if (error != ERROR_SUCCESS) return fail(error);
  if (path.root || path.directory) return fail(ERROR_ACCESS_DENIED);
  // True for a missing file under CREATE_NEW, CREATE_ALWAYS or OPEN_ALWAYS.
  const bool creates =
      !path.exists && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
  const bool changes = WantsWrite(access) || creates || disposition == CREATE_ALWAYS ||
                       disposition == TRUNCATE_EXISTING;
  // This comes before the existence and sharing tests, so on a protected partition CREATE_NEW of
  // an existing file reports write protection. OPEN_ALWAYS for reading passes if the file exists
  // but not if it would have to be made.
  if (changes && sim::board::WriteProtected(path.host)) return fail(kErrorWriteProtect);
  int flags = OpenFlags(access);
  if (path.exists) {
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Emptying a file writes it, whatever the handle is opened for.
    const DWORD check = truncates ? access | GENERIC_WRITE : access;
    // With CREATE_ALWAYS and read access only, check still includes writing, so an existing reader
    // that shares just reading blocks the open.
    if (!table.Compatible(path.device, path.inode, check, share)) {
      return fail(ERROR_SHARING_VIOLATION);
    }
    if (truncates) flags |= O_TRUNC;
  } else {
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      return fail(ERROR_FILE_NOT_FOUND);
    }
    // The table's lock does not bind other host programs. If one makes the name after ResolvePath
    // looked, O_EXCL fails the open instead of taking over that file.
    flags |= O_CREAT | O_EXCL;
  }
  // O_TRUNC needs a writable descriptor; the handle's rights stay as asked.
  if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) == O_RDONLY) {
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  }
  const int fd = ::open(path.host.c_str(), flags, 0644);
  if (fd < 0) return fail(ErrorFromErrno(errno));
  struct stat st {};
  std::uint64_t serial = 0;
  // The identity comes from the descriptor because path has none for a file just created. The
  // entry records the access asked for, without the write right that emptying the file needed.
  if (::fstat(fd, &st) != 0 || (serial = table.Add(st.st_dev, st.st_ino, access, share)) == 0) {
    ::close(fd);
    return fail(ERROR_GEN_FAILURE);
  }
  // From here the FileObject owns the descriptor and the table entry, and closing the handle
  // releases them.
  const HANDLE handle = InsertHandle(std::make_shared<FileObject>(fd, access, board_dir, serial));
  const bool existed = path.exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // A successful open can leave ERROR_ALREADY_EXISTS behind, so callers must judge success by the
  // handle and not by the last error.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace sim::os

using namespace sim::os;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*,
                          DWORD disposition, DWORD, HANDLE) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Devices are tried first. When OpenDevice claims the name its handle is the answer, even an
  // invalid one, and no file of that name is looked for.
  if (OpenDevice(name, access, share, &handle)) return handle;
  return OpenFile(name, access, share, disposition);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, OVERLAPPED*) {
  // The shared pointer keeps the object alive through the call even if another thread closes the
  // handle meanwhile. The OVERLAPPED argument is ignored, so the transfer is done on return.
  auto object = LookupHandle(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return object->Read(buffer, size, read);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, OVERLAPPED*) {
  auto object = LookupHandle(file);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return object->Write(buffer, size, written);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
  auto object = LookupHandle(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kInvalidSetFilePointer;
  }
  // An object without a Seek of its own answers through KernelObject with an invalid handle error.
  return object->Seek(distance, distance_high, method);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high) {
  auto object = LookupHandle(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  return object->Size(size_high);
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  // The lock is held from here to the unlink, so no open made through OpenFile can come between
  // the InUse test and the removal.
  OpenFileTable table(sim::board::Directory());
  if (!table.ok()) return Fail(ERROR_GEN_FAILURE);
  ResolvedPath path;
  const DWORD error = ResolvePath(name, &path);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (!path.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (path.root || path.directory) return Fail(ERROR_ACCESS_DENIED);
  if (sim::board::WriteProtected(path.host)) return Fail(kErrorWriteProtect);
  // Any recorded open blocks the deletion, whatever its share mode.
  if (table.InUse(path.device, path.inode)) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(path.host.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to) {
  // One lock covers resolving both names, the checks and the rename, as in DeleteFileW.
  OpenFileTable table(sim::board::Directory());
  if (!table.ok()) return Fail(ERROR_GEN_FAILURE);
  ResolvedPath source;
  ResolvedPath target;
  DWORD error = ResolvePath(from, &source);
  if (error != ERROR_SUCCESS) return Fail(error);
  // ResolvePath succeeds for a missing last name, so existence has to be tested separately.
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (source.root) return Fail(ERROR_ACCESS_DENIED);
  error = ResolvePath(to, &target);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (target.root) return Fail(ERROR_ACCESS_DENIED);
  // A new spelling of the same name renames in place; any other existing
  // name is not replaced.
  const bool same = target.exists && target.device == source.device && target.inode == source.inode;
  // Device and inode decide sameness rather than text, since two spellings can lead to one entry.
  if (target.exists && !same) return Fail(ERROR_ALREADY_EXISTS);
  if (sim::board::WriteProtected(source.host) || sim::board::WriteProtected(target.host)) {
    return Fail(kErrorWriteProtect);
  }
  // OpenFile refuses folders, so they have no entries of their own to look for.
  if (!source.directory && table.InUse(source.device, source.inode)) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  // ResolvePath gives the spelling on disk, so without this step renaming "\Log.txt" to "\LOG.TXT"
  // would rename fs/Log.txt to itself. The cut keeps everything up to the last slash, and leaf
  // adds LOG.TXT.
  if (same) {
    // Spell the new name as given, in the folder it was found in.
    target.host = source.host.substr(0, source.host.rfind('/') + 1) + target.leaf;
  }
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

}  // extern "C"
