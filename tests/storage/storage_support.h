// What the storage tests share: the exports, a fresh board with its flash
// disk, and the bytes of the flash image and the board's files as the
// hardware and the host see them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/faults.h"
#include "board/flashdisk.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

extern "C" {
DWORD WINAPI Registry_Save();
DWORD WINAPI WriteRegistry();
DWORD WINAPI Registry_Clear();
DWORD WINAPI ErasePersistantRegistry();
DWORD WINAPI GetImageId(PBYTE buffer);
DWORD WINAPI Get_ImageID(PBYTE buffer);
DWORD WINAPI GetRegistryBootloaderVersion(LPWSTR version);
DWORD WINAPI SaveBootloaderToFile(LPCWSTR path);
DWORD WINAPI UpdateBootloader(LPCWSTR path);
DWORD WINAPI VerifyBootloader(LPCWSTR path);
DWORD WINAPI SaveImageToFile(LPCWSTR path);
DWORD WINAPI UpdateImage(LPCWSTR path);
DWORD WINAPI VerifyImage(LPCWSTR path);
}

namespace storage_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBootStart = 0x400;
constexpr std::uint32_t kBootBytes = 0x80000;
constexpr std::uint32_t kImageStart = 0x80400;
constexpr std::uint32_t kImageBytes = 0x5E00000;

// Bytes that differ from sector to sector and from seed to seed.
Bytes Pattern(std::size_t size, std::uint32_t seed);

// While it lives, the host stops every write of this process at byte limit
// of a file, as a disk that has run out of room stops it partway.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t was_;
  void (*handler_)(int);
};

class StorageTest : public kestra_test::FreshBoard {
 protected:
  // A host file under the board's CE root ("Temp/boot.bin" is \Temp\boot.bin).
  std::string HostPath(const std::string& rel) const;
  void Put(const std::string& rel, const Bytes& bytes);
  // A file of size bytes that holds only zeros (sparse).
  void PutSparse(const std::string& rel, std::uint64_t size);
  bool Exists(const std::string& rel) const;
  Bytes Get(const std::string& rel) const;

  // The raw sectors of the flash disk.
  void PokeFlash(std::uint64_t offset, const Bytes& bytes);
  Bytes PeekFlash(std::uint64_t offset, std::size_t size);
  // Every byte of the flash image, and every file below the CE root, as a
  // digest to compare before and after.
  std::uint64_t FlashDigest();
  std::map<std::string, std::uint64_t> Files() const;
  // Requests the library sent to the flash disk's device.
  std::vector<sim::board::DeviceRequest> DiskRequests() const;
};

}  // namespace storage_test
