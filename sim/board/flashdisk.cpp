// The flash disk's block device "DSK1:": DISK_IOCTL_READ and DISK_IOCTL_WRITE
// on the raw sectors in flash.img, as the module's block driver carries them
// out: one scatter-gather request, checked against the disk's size before
// any sector moves, moved a piece at a time, with the bytes moved in the
// returned count. The board keeps the count of the request under way, and
// each process the count of its transfer.
#include "board/flashdisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "board/board.h"
#include "board/board_check.h"
#include "board/faults.h"
#include "os/devices.h"
#include "os/files_api.h"
#include "platform/coredll.h"
#include "storage/storage_records.h"

namespace sim::board {
namespace {

KESTRA_BOARD_FAULT("flash-read-refused", kFaultFlashReadRefused,
                   "the flash disk refuses sector reads (DISK_IOCTL_READ fails)");
KESTRA_BOARD_FAULT("flash-write-refused", kFaultFlashWriteRefused,
                   "the flash disk refuses sector writes before writing any sector");
KESTRA_BOARD_FAULT("flash-short-transfer", kFaultFlashShortTransfer,
                   "flash disk reads and writes stop one sector short and say so in the count");
KESTRA_BOARD_FAULT("flash-write-torn", kFaultFlashWriteTorn,
                   "the next flash disk write stops halfway and fails, as at a power dip; the "
                   "switch then turns itself off");

constexpr DWORD kErrorDiskFull = 112;  // ERROR_DISK_FULL

constexpr std::uint32_t kSettingsMagic = 0x4B464453;  // "SDFK"

struct SettingsArea {
  std::uint32_t magic;
  FlashdiskSettings settings;
};

// The board's settings, laid with the defaults on first use.
SettingsArea& Area() {
  static AreaSlot slot;
  auto* a = static_cast<SettingsArea*>(SharedArea(slot, "flashdisk", sizeof(SettingsArea)));
  // The first test spares later calls the lock; the second is needed because another caller may
  // have laid the defaults while this one waited. The mark is stored last, after the settings it
  // vouches for.
  if (a->magic != kSettingsMagic) {
    LockModels();
    if (a->magic != kSettingsMagic) {
      a->settings = FlashdiskSettings{512, 0};
      __atomic_store_n(&a->magic, kSettingsMagic, __ATOMIC_RELEASE);
    }
    UnlockModels();
  }
  return *a;
}

// The last requests, each in the slot of its number: a request's identity
// is written under the models' lock when it starts, its count after each
// piece with one atomic store. A few are kept: a reader may look at one
// request while the process that made it goes on to the next.
constexpr std::uint64_t kKeptTransfers = 8;
struct TransferSlot {
  std::uint64_t number;
  std::uint32_t process;
  std::uint32_t write;
  std::uint64_t bytes;
  std::atomic<std::uint64_t> done;
};
struct TransferArea {
  std::uint64_t number;  // of the last request started
  TransferSlot slots[kKeptTransfers];
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");

TransferArea& Transfers() {
  static AreaSlot slot;
  return *static_cast<TransferArea*>(SharedArea(slot, "flashdisk_transfer", sizeof(TransferArea)));
}

// The board's record of a request starting now.
std::atomic<std::uint64_t>& StartTransfer(bool write, std::uint64_t bytes) {
  TransferArea& t = Transfers();
  LockModels();
  TransferSlot& s = t.slots[++t.number % kKeptTransfers];
  s.number = t.number;
  s.process = static_cast<std::uint32_t>(::getpid());
  s.write = write ? 1 : 0;
  s.bytes = bytes;
  s.done.store(0, std::memory_order_relaxed);
  UnlockModels();
  return s.done;
}

// A real disk moves a large request a piece at a time; so does this one,
// counting the bytes as they go.
constexpr std::uint64_t kPieceBytes = 1 << 20;

// This process's count of a transfer (see StartFlashCount), reads and
// writes apart.
struct TransferCount {
  std::atomic<std::uint64_t> bytes;
  std::atomic<bool> stopped;
};
TransferCount g_count[2];

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Moves count bytes between buffer and the image at offset; *moved counts
// the bytes of the request moved so far, stored in done after each piece.
// False on a host error.
bool Transfer(int fd, bool write, BYTE* buffer, std::uint64_t count, std::uint64_t offset,
              std::uint64_t* moved, std::atomic<std::uint64_t>& done) {
  while (count > 0) {
    const std::uint64_t piece = std::min(count, kPieceBytes);
    ssize_t n = write ? ::pwrite(fd, buffer, piece, static_cast<off_t>(offset))
                      : ::pread(fd, buffer, piece, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      if (write) return false;
      std::memset(buffer, 0, count);  // past the end of a shorter image: erased
      n = static_cast<ssize_t>(count);
    }
    buffer += n;
    count -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
    *moved += static_cast<std::uint64_t>(n);
    done.store(*moved, std::memory_order_release);
    TransferCount& count = g_count[write ? 1 : 0];
    if (!count.stopped.load(std::memory_order_relaxed)) {
      count.bytes.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
    }
  }
  return true;
}

// Makes the raw sector image, sparse at its full size, under a name of its
// own and linked into place whole: a process killed on the way leaves no
// short image behind, and of two processes making it the first link wins.
bool MakeImage(const std::string& path, off_t size) {
  const std::string fresh = path + ".new." + std::to_string(::getpid());
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool made = ::ftruncate(fd, size) == 0;
  ::close(fd);
  const bool linked = made && (::link(fresh.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(fresh.c_str());
  return linked;
}

// Opens the raw sector image, made when missing. One shorter than the raw
// region has lost sectors: growing it back would pass them off as erased.
int OpenImage() {
  const std::string path = FlashImagePath();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  const auto size = static_cast<off_t>(FlashImageBytes());
  if (fd < 0 && errno == ENOENT && MakeImage(path, size)) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) < kFlashRawBytes ||
      (st.st_size < size && ::ftruncate(fd, size) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class FlashdiskDevice : public sim::os::KernelObject {
 public:
  BOOL IoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID, DWORD, LPDWORD returned) override {
    const BOOL ok = Carry(code, in, in_size, returned);
    // A failed request ends the process's count of its transfer.
    if (!ok && (code == DISK_IOCTL_READ || code == DISK_IOCTL_WRITE)) {
      g_count[code == DISK_IOCTL_WRITE ? 1 : 0].stopped.store(true, std::memory_order_release);
    }
    return ok;
  }
  const char* DeviceName() const override { return "DSK1:"; }

 private:
  static constexpr DWORD kMaxEntries = 8;

  // Checks the request and moves its sectors.
  static BOOL Carry(DWORD code, LPVOID in, DWORD in_size, LPDWORD returned) {
    if (returned != nullptr) *returned = 0;
    if (code != DISK_IOCTL_READ && code != DISK_IOCTL_WRITE) return Fail(ERROR_NOT_SUPPORTED);
    const bool write = code == DISK_IOCTL_WRITE;
    constexpr std::size_t kHead = offsetof(SG_REQ, sr_sglist);
    if (in == nullptr || in_size < sizeof(SG_REQ)) return Fail(ERROR_INVALID_PARAMETER);
    auto* req = static_cast<SG_REQ*>(in);
    const DWORD entries = req->sr_num_sg;
    if (entries == 0 || entries > kMaxEntries || in_size < kHead + entries * sizeof(SG_BUF)) {
      return Refuse(req, ERROR_INVALID_PARAMETER);
    }
    const std::uint64_t sector = Flashdisk().bytes_per_sector;
    const std::uint64_t sectors = sector == 0 ? 0 : FlashImageBytes() / sector;
    if (sector == 0 || req->sr_num_sec == 0 ||
        std::uint64_t{req->sr_start} + req->sr_num_sec > sectors) {
      return Refuse(req, ERROR_INVALID_PARAMETER);
    }
    std::uint64_t room = 0;
    for (DWORD i = 0; i < entries; ++i) {
      if (req->sr_sglist[i].sb_buf == nullptr) return Refuse(req, ERROR_INVALID_PARAMETER);
      room += req->sr_sglist[i].sb_len;
    }
    std::uint64_t bytes = std::uint64_t{req->sr_num_sec} * sector;
    if (room < bytes) return Refuse(req, ERROR_INVALID_PARAMETER);
    // A torn write moves the first half of its sectors, then fails.
    const bool torn = write && HasFault(kFaultFlashWriteTorn);
    if (torn) {
      SetFault(kFaultFlashWriteTorn, false);
      bytes = req->sr_num_sec / 2 * sector;
    } else if (HasFault(write ? kFaultFlashWriteRefused : kFaultFlashReadRefused)) {
      return Refuse(req, write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
    }
    if (!torn && HasFault(kFaultFlashShortTransfer)) bytes -= sector;
    const int fd = OpenImage();
    if (fd < 0) return Refuse(req, ERROR_GEN_FAILURE);
    std::uint64_t offset = std::uint64_t{req->sr_start} * sector;
    std::uint64_t left = bytes;
    std::uint64_t moved = 0;
    std::atomic<std::uint64_t>& done =
        StartTransfer(write, std::uint64_t{req->sr_num_sec} * sector);
    bool ok = true;
    bool full = false;  // the host disk under flash.img has no room left
    for (DWORD i = 0; i < entries && left > 0 && ok; ++i) {
      const std::uint64_t n = std::min<std::uint64_t>(left, req->sr_sglist[i].sb_len);
      ok = Transfer(fd, write, req->sr_sglist[i].sb_buf, n, offset, &moved, done);
      full = !ok && errno == ENOSPC;
      offset += n;
      left -= n;
    }
    ::close(fd);
    if (!ok && write && full) return Refuse(req, kErrorDiskFull);
    if (!ok || torn) return Refuse(req, write ? ERROR_WRITE_FAULT : ERROR_READ_FAULT);
    req->sr_status = ERROR_SUCCESS;
    if (returned != nullptr) *returned = static_cast<DWORD>(bytes);
    return TRUE;
  }

  static BOOL Refuse(SG_REQ* req, DWORD error) {
    req->sr_status = error;
    return Fail(error);
  }
};

const bool g_registered = [] {
  sim::os::RegisterDevice(kFlashdiskDevice,
                          [](DWORD, DWORD) -> std::shared_ptr<sim::os::KernelObject> {
                            if (HasFault(kFaultFlashOpenRefused)) return nullptr;
                            return std::make_shared<FlashdiskDevice>();
                          });
  return true;
}();

}  // namespace

FlashdiskSettings Flashdisk() {
  return Area().settings;
}

FlashTransfer FlashTransferNow() {
  TransferArea& t = Transfers();
  LockModels();
  const std::uint64_t last = t.number;
  UnlockModels();
  return FlashTransferOf(last);
}

FlashTransfer FlashTransferOf(std::uint64_t number) {
  TransferArea& t = Transfers();
  LockModels();
  const TransferSlot& s = t.slots[number % kKeptTransfers];
  FlashTransfer of{};
  if (number != 0 && s.number == number) {
    of = {s.number, s.process, s.write != 0, s.bytes, s.done.load(std::memory_order_acquire)};
  }
  UnlockModels();
  return of;
}

FlashTransfer FirstFlashTransferAfter(std::uint64_t after, std::uint32_t process, bool write) {
  const std::uint64_t last = FlashTransferNow().number;
  for (std::uint64_t n = after + 1; n <= last; ++n) {
    const FlashTransfer t = FlashTransferOf(n);
    if (t.number == n && t.process == process && t.write == write) return t;
  }
  return {};
}

void StartFlashCount() {
  for (TransferCount& count : g_count) {
    count.bytes.store(0, std::memory_order_relaxed);
    count.stopped.store(false, std::memory_order_release);
  }
}

std::uint64_t FlashCount(bool write) {
  return g_count[write ? 1 : 0].bytes.load(std::memory_order_acquire);
}

void SetFlashdiskSectorSize(std::uint32_t bytes_per_sector) {
  // Area() can take the model lock itself on first use, so it is called before LockModels here.
  SettingsArea& a = Area();
  LockModels();
  a.settings.bytes_per_sector = bytes_per_sector;
  UnlockModels();
}

void SetFlashdiskAttributes(std::uint32_t attributes) {
  SettingsArea& a = Area();
  LockModels();
  a.settings.attributes = attributes;
  UnlockModels();
}

std::string FlashImagePath() {
  return Directory() + "/flash.img";
}

bool FlashImageIsSound(const std::string& dir, std::string* why) {
  int fd = -1;
  struct stat st {};
  const OptionalFile f = OpenOptionalFile(dir + "/flash.img", "flash.img", &fd, &st, why);
  if (fd >= 0) ::close(fd);
  if (f == OptionalFile::kPresent && static_cast<std::uint64_t>(st.st_size) < kFlashRawBytes) {
    *why = "flash.img is damaged (shorter than the flash disk's raw sectors)";
    return false;
  }
  return f != OptionalFile::kFaulty;
}

std::uint64_t FlashImageBytes() {
  const std::uint64_t sector = Flashdisk().bytes_per_sector;
  if (sector == 0) return kFlashRawBytes;
  // Rounds up to whole sectors: with 4096 the 99091456 raw bytes become 24193 sectors, 99094528
  // bytes.
  return (kFlashRawBytes + sector - 1) / sector * sector;
}

std::string FlashdiskHostFolder() {
  std::u16string ce = u"\\";
  ce += kFlashdiskFolder;
  std::string host;
  if (sim::os::HostPath(ce.c_str(), &host) != ERROR_SUCCESS) return {};
  return host;
}

bool WriteProtected(const std::string& host_path) {
  if ((Flashdisk().attributes & PARTITION_ATTRIBUTE_READONLY) == 0) return false;
  const std::string folder = FlashdiskHostFolder();
  if (folder.empty() || host_path.compare(0, folder.size(), folder) != 0) return false;
  // Keeps the match to whole path names: the folder itself and FlashDisk/a count, FlashDisk2 does
  // not. The index is in range, since a matching path of another size is longer.
  return host_path.size() == folder.size() || host_path[folder.size()] == '/';
}

}  // namespace sim::board
