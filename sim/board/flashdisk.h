// The module's flash disk: the storage manager's store "Flashdisk" on the
// block device "DSK1:", whose raw sectors hold the bootloader and the
// operating-system image ahead of the partition "Part01" with the file
// system. The raw sectors are the file flash.img in the board directory,
// made (sparse) on first use; the partition's files are the folder
// "FlashDisk" of the board's CE file system.
#pragma once

#include <cstdint>
#include <string>

namespace sim::board {

constexpr char16_t kFlashdiskStoreName[] = u"Flashdisk";
constexpr char16_t kFlashdiskDevice[] = u"DSK1:";
constexpr char16_t kFlashdiskPartition[] = u"Part01";
constexpr char16_t kFlashdiskFolder[] = u"FlashDisk";
// The raw region in front of the partition: the bootloader from 0x400 and
// the image region of 0x5E00000 bytes from 0x80400.
constexpr std::uint64_t kFlashRawBytes = 0x80400 + 0x5E00000;

struct FlashdiskSettings {
  std::uint32_t bytes_per_sector;  // 512 unless a test asks otherwise
  std::uint32_t attributes;        // of "Part01": 0 (writable) unless set; 2 is read-only
};

// The settings as the board keeps them (every process sees them).
FlashdiskSettings Flashdisk();
void SetFlashdiskSectorSize(std::uint32_t bytes_per_sector);
void SetFlashdiskAttributes(std::uint32_t attributes);

// The last sector request the disk started on this board, for a display of
// its progress: number counts the requests started (0: none yet), process
// is the host process that made it, bytes what it moves and done what it
// has moved so far, counted as the sectors move.
struct FlashTransfer {
  std::uint64_t number;
  std::uint32_t process;
  bool write;
  std::uint64_t bytes;
  std::uint64_t done;
};
FlashTransfer FlashTransferNow();
// Request number as the board still keeps it (the last few), or all zero.
FlashTransfer FlashTransferOf(std::uint64_t number);
// The first request after number `after` that process made in the given
// direction, among those still kept; all zero when there is none.
FlashTransfer FirstFlashTransferAfter(std::uint64_t after, std::uint32_t process, bool write);
// This process's count of one transfer made of many requests, for a
// display of its progress: the bytes its requests in one direction move
// from StartFlashCount() on, counted as the sectors move, up to and
// including the first of them that fails (what follows a failure, such as
// old content put back, is not the transfer).
void StartFlashCount();
std::uint64_t FlashCount(bool write);

// The host file of the raw sectors, made when missing; and its size in
// bytes (whole sectors covering the raw region).
std::string FlashImagePath();
std::uint64_t FlashImageBytes();
// Whether the raw sector image of the board in dir can be used by a process
// attaching: absent (made on first use) or a regular file holding at least
// the raw region. *why names the fault.
bool FlashImageIsSound(const std::string& dir, std::string* why);

// The host folder of "Part01" (under the board's CE root), and whether a
// host path lies in it while the partition is read-only: the file calls
// then refuse to change it.
std::string FlashdiskHostFolder();
bool WriteProtected(const std::string& host_path);

// Lays the flash disk into a new board: the partition's folder, the image
// identifier file and no raw sectors yet (they are made on first use); its
// storage-manager profiles and the bootloader version are added to the
// registry text the board imports (*registry, in REGEDIT4 form without its
// first line).
void ProvisionStorage(std::string* registry);

}  // namespace sim::board
