#include "os/registry_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

struct Writer {
  std::mutex lock;
  std::condition_variable wake;
  std::uint64_t epoch = 0;  // advanced when pending answers are dropped
  std::vector<std::thread> pending;
  // The writer keeps both events open once it has seen a flush, as the
  // operating system's writer does for its life: their state outlives the
  // clients' handles.
  HANDLE allow = nullptr;
  HANDLE end = nullptr;
};

Writer& W() {
  static Writer* w = new Writer;  // lives until the process ends
  return *w;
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

// Writes the registry as the new hive, the one before it kept as the backup.
// The writer works below the file system's protection of the partition.
void WriteHive() {
  if (sim::board::HasFault(sim::board::kFaultDiskWriteRefused)) return;
  const std::string folder = sim::board::FlashdiskHostFolder();
  if (folder.empty()) return;
  ::mkdir(folder.c_str(), 0755);
  const std::string text = RegistryExportText();
  const std::string temp = folder + "/.Registry.new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool ok = WriteAll(fd, text);
  ::close(fd);
  const std::string dat = folder + "/Registry.dat";
  if (!ok) {
    ::unlink(temp.c_str());
    return;
  }
  ::rename(dat.c_str(), (folder + "/Registry.bak").c_str());
  ::rename(temp.c_str(), dat.c_str());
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

void Run(std::uint64_t epoch, std::uint64_t delay) {
  Writer& w = W();
  const auto real = std::chrono::nanoseconds(delay * 1000u / sim::board::TimeScale());
  std::unique_lock<std::mutex> guard(w.lock);
  if (w.wake.wait_for(guard, real, [&] { return w.epoch != epoch; })) return;
  WriteHive();
  if (w.end != nullptr) SetEvent(w.end);
}

}  // namespace

void RegistryFlushed() {
  Writer& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.allow == nullptr) w.allow = OpenExisting(kAllowEvent);
  if (w.end == nullptr) w.end = OpenExisting(kEndEvent);
  if (w.allow == nullptr || sim::board::HasFault(sim::board::kFaultRegistryWriterSilent)) return;
  if (WaitForSingleObject(w.allow, 0) != WAIT_OBJECT_0) return;
  ResetEvent(w.allow);  // the writer takes the permission
  const std::uint64_t delay = sim::board::HasFault(sim::board::kFaultRegistryWriterLate)
                                  ? kLateMicroseconds
                                  : kPromptMicroseconds;
  w.pending.emplace_back(Run, w.epoch, delay);
}

void StopRegistryWriter() {
  Writer& w = W();
  std::vector<std::thread> pending;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    ++w.epoch;
    pending.swap(w.pending);
  }
  w.wake.notify_all();
  for (std::thread& t : pending) t.join();
  std::lock_guard<std::mutex> guard(w.lock);
  for (HANDLE* h : {&w.allow, &w.end}) {
    if (*h != nullptr) CloseHandle(*h);
    *h = nullptr;
  }
}

}  // namespace sim::os
