#include "os/registry_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "board/board.h"
#include "board/faults.h"
#include "board/flashdisk.h"
#include "os/registry_api.h"
#include "platform/coredll.h"

namespace sim::os {
namespace {

KESTRA_BOARD_FAULT("registry-writer-late", sim::board::kFaultRegistryWriterLate,
                   "the registry writer writes the hive and answers 12 s after the flush");
KESTRA_BOARD_FAULT("registry-writer-silent", sim::board::kFaultRegistryWriterSilent,
                   "the registry writer ignores ALLOWREGISTRYWRITE: no hive, no answer");

constexpr char16_t kAllowEvent[] = u"ALLOWREGISTRYWRITE";
constexpr char16_t kEndEvent[] = u"REGISTRYWRITEEND";
// Simulated delays from the flush to the answer.
constexpr std::uint64_t kPromptMicroseconds = 50'000;
constexpr std::uint64_t kLateMicroseconds = 12'000'000;

// The module's writer keeps both events open for its life, so that their
// state outlives the clients' handles; a process of the board holds them for
// it from its first flush until it leaves the board.
struct Holder {
  std::mutex lock;
  HANDLE allow = nullptr;
  HANDLE end = nullptr;
};

Holder& H() {
  static Holder* h = new Holder;  // lives until the process ends
  return *h;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes text as the new hive, the one before it kept as the backup. There
// is a "Registry.dat" at every moment: the old hive gets its second name
// "Registry.bak" by a link, and the new one replaces it by a rename. The
// writer works below the file system's protection of the partition.
void WriteHive(const std::string& text) {
  if (sim::board::HasFault(sim::board::kFaultDiskWriteRefused)) return;
  const std::string folder = sim::board::FlashdiskHostFolder();
  if (folder.empty()) return;
  ::mkdir(folder.c_str(), 0755);
  const std::string temp = folder + "/.Registry.new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    return;
  }
  const std::string dat = folder + "/Registry.dat";
  const std::string bak = folder + "/Registry.bak";
  const std::string bak_temp = folder + "/.Registry.bak.new";
  ::unlink(bak_temp.c_str());
  if (::link(dat.c_str(), bak_temp.c_str()) == 0) ::rename(bak_temp.c_str(), bak.c_str());
  ::rename(temp.c_str(), dat.c_str());
  SyncFolder(folder);
}

// The event of that name when a client has made it; the writer makes none.
HANDLE OpenExisting(const char16_t* name) {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name);
  if (h != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

// The board's identity, so that a writer whose board was removed or made
// anew in its place writes nothing there.
struct BoardIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

bool Identify(BoardIdentity* id) {
  struct stat st {};
  if (::stat((sim::board::Directory() + "/board.bin").c_str(), &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

bool SameBoard(const BoardIdentity& id) {
  BoardIdentity now;
  return Identify(&now) && now.device == id.device && now.inode == id.inode;
}

// The writer's process: it holds the answer event from the start, waits out
// its delay, writes the hive flushed and answers. It leaves without running
// anything of the process it was started from.
[[noreturn]] void RunWriter(const std::string& hive, std::uint64_t delay,
                            const BoardIdentity& board) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::close(null);
  }
  HANDLE end = OpenExisting(kEndEvent);
  sim::board::SleepMicroseconds(delay);
  if (SameBoard(board)) {
    WriteHive(hive);
    if (end != nullptr) SetEvent(end);
  }
  if (end != nullptr) CloseHandle(end);
  ::_exit(0);
}

// Starts the writer as a process of its own, detached (its parent leaves at
// once, so that no process has to collect it).
void StartWriter(const std::string& hive, std::uint64_t delay) {
  BoardIdentity board;
  if (!Identify(&board)) return;
  const pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle == 0) {
    if (::fork() == 0) RunWriter(hive, delay, board);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void RegistryFlushed() {
  Holder& h = H();
  std::uint64_t delay = 0;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.allow == nullptr) h.allow = OpenExisting(kAllowEvent);
    if (h.end == nullptr) h.end = OpenExisting(kEndEvent);
    if (h.allow == nullptr || sim::board::HasFault(sim::board::kFaultRegistryWriterSilent)) return;
    if (WaitForSingleObject(h.allow, 0) != WAIT_OBJECT_0) return;
    ResetEvent(h.allow);  // the writer takes the permission
    delay = sim::board::HasFault(sim::board::kFaultRegistryWriterLate) ? kLateMicroseconds
                                                                       : kPromptMicroseconds;
  }
  // The registry as flushed; the writer's process then needs none of this
  // process's locks.
  StartWriter(RegistryExportText(), delay);
}

void StopRegistryWriter() {
  Holder& h = H();
  std::lock_guard<std::mutex> guard(h.lock);
  for (HANDLE* handle : {&h.allow, &h.end}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
}

}  // namespace sim::os
