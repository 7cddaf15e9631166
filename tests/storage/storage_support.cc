/*
 * Gives the storage tests their own way to the board's state: files under the CE root and the raw
 * flash image are read and written with plain host calls, not through the exports under test.
 * Digests are for comparing states within one run, since std::hash need not give the same value in
 * another run of the program.
 */
#include "storage_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "board/trace.h"
#include "os/files_api.h"

namespace storage_test {

namespace fs = std::filesystem;

// The top byte of x is used because its low byte repeats after at most 256 steps, which would make
// every 512-byte sector the same. The same size and seed give the same bytes, so a test can build
// the expected content again.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

FileSizeLimit::FileSizeLimit(std::uint64_t limit) {
  rlimit was{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  was_ = was.rlim_cur;
  // By default SIGXFSZ ends the process; ignored, it leaves the write to fail with an error the
  // caller sees.
  handler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = was;
  // Only the soft limit is lowered: an unprivileged process cannot raise its hard limit again.
  limited.rlim_cur = limit;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  now.rlim_cur = was_;
  ::setrlimit(RLIMIT_FSIZE, &now);
  ::signal(SIGXFSZ, handler_);
}

std::string StorageTest::HostPath(const std::string& rel) const {
  return sim::os::FileSystemRoot() + "/" + rel;
}

void StorageTest::Put(const std::string& rel, const Bytes& bytes) {
  const fs::path p = HostPath(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void StorageTest::PutSparse(const std::string& rel, std::uint64_t size) {
  // Emptied first, so that resize_file finds a file and growing it from 0 leaves no old bytes.
  Put(rel, {});
  fs::resize_file(HostPath(rel), size);
}

bool StorageTest::Exists(const std::string& rel) const {
  return fs::exists(HostPath(rel));
}

Bytes StorageTest::Get(const std::string& rel) const {
  std::ifstream in(HostPath(rel), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void StorageTest::PokeFlash(std::uint64_t offset, const Bytes& bytes) {
  const std::string path = sim::board::FlashImagePath();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // A new or short image grows to its full size, with zeros, before the write.
  if (static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END)) < sim::board::FlashImageBytes()) {
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(sim::board::FlashImageBytes())), 0);
  }
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

Bytes StorageTest::PeekFlash(std::uint64_t offset, std::size_t size) {
  Bytes b(size);
  const int fd = ::open(sim::board::FlashImagePath().c_str(), O_RDONLY);
  if (fd < 0) return Bytes(size, 0);  // not made yet: never written
  // Past the end of the image pread returns fewer bytes, and the rest of b keeps its zeros.
  const ssize_t n = ::pread(fd, b.data(), size, static_cast<off_t>(offset));
  ::close(fd);
  if (n < 0) return {};
  return b;
}

// Returns 0 when the image cannot be opened and 1 when it is empty or cannot be mapped.
std::uint64_t StorageTest::FlashDigest() {
  const int fd = ::open(sim::board::FlashImagePath().c_str(), O_RDONLY);
  if (fd < 0) return 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  void* p = size > 0 ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
  ::close(fd);
  if (p == MAP_FAILED) return 1;
  const std::uint64_t digest = std::hash<std::string_view>{}(
      std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(size)));
  ::munmap(p, static_cast<std::size_t>(size));
  return digest ^ static_cast<std::uint64_t>(size);
}

// Directories are listed too, with a trailing slash and the value 0, so a new empty one shows in a
// comparison.
std::map<std::string, std::uint64_t> StorageTest::Files() const {
  std::map<std::string, std::uint64_t> files;
  const std::string root = sim::os::FileSystemRoot();
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size());
    if (!e.is_regular_file()) {
      files[rel + "/"] = 0;
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[rel] = std::hash<std::string>{}(bytes) ^ bytes.size();
  }
  return files;
}

std::vector<sim::board::DeviceRequest> StorageTest::DiskRequests() const {
  std::vector<sim::board::DeviceRequest> disk;
  for (const auto& r : sim::board::DeviceRequests()) {
    if (std::string_view(r.device) == "DSK1:") disk.push_back(r);
  }
  return disk;
}

}  // namespace storage_test
