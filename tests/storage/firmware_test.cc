// The bootloader and image regions of the flash disk through the exports:
// round trips, the length word, the sector arithmetic, and files that do not
// fit.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "storage/storage_records.h"
#include "storage_support.h"

namespace storage_test {
namespace {

// Adds nothing of its own; the sector-size fixtures further down derive from it and change only
// BeforeAttach.
class FirmwareTest : public StorageTest {};

// Copies the request out of the recorded input bytes with memcpy, so the byte buffer needs no
// particular alignment. The copy keeps sr_sglist[0], the one entry these tests look at.
SG_REQ RequestOf(const sim::board::DeviceRequest& r) {
  SG_REQ req;
  std::memcpy(&req, r.input, sizeof req);
  return req;
}

TEST_F(FirmwareTest, BootloaderRoundTrip) {
  const Bytes boot = Pattern(kBootBytes, 1);
  Put("Temp/boot.bin", boot);
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\boot.bin"), 1u);
  EXPECT_EQ(PeekFlash(kBootStart, kBootBytes), boot);
  // Its neighbours stay as they were.
  EXPECT_EQ(PeekFlash(0, kBootStart), Bytes(kBootStart, 0));
  EXPECT_EQ(PeekFlash(kImageStart, 16), Bytes(16, 0));
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\boot.bin"), 1u);

  EXPECT_EQ(SaveBootloaderToFile(u"\\Temp\\saved.bin"), 1u);
  EXPECT_EQ(Get("Temp/saved.bin"), boot);
  // A save never replaces a file.
  EXPECT_EQ(SaveBootloaderToFile(u"\\Temp\\saved.bin"), 0u);
  EXPECT_EQ(SaveBootloaderToFile(u"\\Temp\\boot.bin"), 0u);
  EXPECT_EQ(Get("Temp/boot.bin"), boot);

  // The requests: one scatter-gather entry over sectors 2 to 1,025, the
  // update reading what the region held before it writes.
  const auto requests = DiskRequests();
  ASSERT_EQ(requests.size(), 6u);
  for (int i : {0, 1}) {
    const SG_REQ r = RequestOf(requests[i]);
    EXPECT_EQ(requests[i].code, i == 0 ? DISK_IOCTL_READ : DISK_IOCTL_WRITE);
    EXPECT_EQ(r.sr_start, 2u);
    EXPECT_EQ(r.sr_num_sec, 1024u);
    EXPECT_EQ(r.sr_num_sg, 1u);
    EXPECT_EQ(r.sr_sglist[0].sb_len, kBootBytes);
  }
  EXPECT_EQ(requests[2].code, DISK_IOCTL_READ);
}

TEST_F(FirmwareTest, BootloaderFilesOfTheWrongSizeOrContent) {
  // PokeFlash writes the image file directly and not through the device, so this setup leaves no
  // entry in DiskRequests.
  PokeFlash(kBootStart, Pattern(kBootBytes, 2));
  const std::uint64_t before = FlashDigest();
  Put("Temp/short.bin", Pattern(kBootBytes - 1, 3));
  Put("Temp/long.bin", Pattern(kBootBytes + 1, 3));
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\short.bin"), 0u);
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\long.bin"), 0u);
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\missing.bin"), 0u);
  EXPECT_EQ(FlashDigest(), before);
  // The wrong size is noticed before the disk is touched. This check has to precede the verify
  // calls below, which do read the disk.
  EXPECT_TRUE(DiskRequests().empty());

  // Verify: the region's length of the file is compared.
  Bytes same = Pattern(kBootBytes, 2);
  Bytes longer = same;
  longer.push_back(0x55);
  Bytes changed = same;
  // Only the last byte of the region differs, so a compare that stopped early would wrongly report
  // a match.
  changed[kBootBytes - 1] ^= 1;
  Put("Temp/same.bin", same);
  Put("Temp/longer.bin", longer);
  Put("Temp/changed.bin", changed);
  Put("Temp/shorter.bin", Bytes(same.begin(), same.end() - 1));
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\same.bin"), 1u);
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\longer.bin"), 1u);
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\changed.bin"), 0u);
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\shorter.bin"), 0u);
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\missing.bin"), 0u);
}

TEST_F(FirmwareTest, ImagesOfSeveralSizesRoundTrip) {
  struct Case {
    std::uint32_t size;
    std::uint32_t sectors;
  };
  for (const Case c : {Case{1, 1}, Case{512, 1}, Case{1000, 2}, Case{0x100003, 0x801}}) {
    SCOPED_TRACE(c.size);
    sim::board::ClearRecords();
    // What lay there before: the last sector's fill must replace it.
    PokeFlash(kImageStart, Bytes(c.sectors * 512, 0xA5));
    const Bytes image = Pattern(c.size, c.size);
    Put("Temp/os.nb0", image);
    EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);
    const Bytes stored = PeekFlash(kImageStart, c.sectors * 512 + 512);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));
    EXPECT_TRUE(std::all_of(stored.begin() + c.size, stored.begin() + c.sectors * 512,
                            [](std::uint8_t b) { return b == 0xFF; }));
    // The sector after the image is left alone.
    EXPECT_EQ(stored[c.sectors * 512], 0);
    EXPECT_EQ(VerifyImage(u"\\Temp\\os.nb0"), 1u);
    // The update goes a piece of at most 1 MiB at a time, from sector
    // 1,026: each piece read, then written, then the next; the verify's
    // read follows. Every buffer starts on a cache line.
    const auto requests = DiskRequests();
    const std::uint32_t pieces = (c.sectors + 2047) / 2048;
    ASSERT_EQ(requests.size(), 2 * pieces + 1);
    std::uint32_t next = 1026;
    for (std::uint32_t i = 0; i < 2 * pieces; ++i) {
      const SG_REQ r = RequestOf(requests[i]);
      const std::uint32_t piece = std::min(2048u, 1026 + c.sectors - next);
      EXPECT_EQ(requests[i].code, i % 2 == 0 ? DISK_IOCTL_READ : DISK_IOCTL_WRITE);
      EXPECT_EQ(r.sr_start, next);
      EXPECT_EQ(r.sr_num_sec, piece);
      EXPECT_EQ(r.sr_sglist[0].sb_len, piece * 512);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.sr_sglist[0].sb_buf) % 64, 0u);
      if (i % 2 == 1) next += piece;
    }
    EXPECT_EQ(next, 1026 + c.sectors);
    std::filesystem::remove(HostPath("Temp/os.nb0"));
  }
  // Every byte of the file counts: the first, those at a sector's edge and
  // the last, also in a file long enough to be compared piece by piece.
  for (const std::uint32_t size : {1000u, 0x100003u}) {
    SCOPED_TRACE(size);
    const Bytes image = Pattern(size, size);
    Put("Temp/os.nb0", image);
    ASSERT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);
    EXPECT_EQ(VerifyImage(u"\\Temp\\os.nb0"), 1u);
    for (const std::uint32_t at : {0u, 511u, 512u, size - 1}) {
      Bytes other = image;
      other[at] ^= 0x80;
      Put("Temp/other.nb0", other);
      EXPECT_EQ(VerifyImage(u"\\Temp\\other.nb0"), 0u) << at;
    }
  }
}

TEST_F(FirmwareTest, ImageFilesThatCannotBeWritten) {
  PokeFlash(kImageStart, Pattern(4096, 7));
  const std::uint64_t before = FlashDigest();
  Put("Temp/empty.nb0", {});
  // One byte more than the region holds. The file is sparse, so the test need not write out its 94
  // MiB.
  PutSparse("Temp/huge.nb0", kImageBytes + 1);
  for (LPCWSTR path : {u"\\Temp\\empty.nb0", u"\\Temp\\huge.nb0", u"\\Temp\\missing.nb0"}) {
    EXPECT_EQ(UpdateImage(path), 0u);
    EXPECT_EQ(VerifyImage(path), 0u);
  }
  EXPECT_EQ(FlashDigest(), before);
  EXPECT_TRUE(DiskRequests().empty());
}

TEST_F(FirmwareTest, TheLengthWordSaysHowMuchOfTheImageIsSaved) {
  const Bytes head = Pattern(0x1000, 9);
  PokeFlash(kImageStart, head);
  // No Put has made this folder yet, and creating a file does not create the folder it goes into.
  std::filesystem::create_directories(HostPath("Temp"));
  struct Case {
    std::uint32_t word;
    std::uint64_t saved;
  };
  // A word from 1 up to the region's size is taken as the length, as 0x100000 and kImageBytes - 1
  // show. Zero, or a word beyond the region such as 0x6000000, saves the whole region.
  for (const Case c : {Case{0x100000, 0x100000}, Case{0, kImageBytes}, Case{0x6000000, kImageBytes},
                       Case{kImageBytes, kImageBytes}, Case{kImageBytes - 1, kImageBytes - 1}}) {
    SCOPED_TRACE(c.word);
    Bytes word(4);
    std::memcpy(word.data(), &c.word, 4);
    // The word lies inside the image, 0x244 bytes from its start, so it overwrites four bytes of
    // head and must be patched into the expected bytes too.
    PokeFlash(kImageStart + 0x244, word);
    EXPECT_EQ(SaveImageToFile(u"\\Temp\\saved.nb0"), 1u);
    EXPECT_EQ(std::filesystem::file_size(HostPath("Temp/saved.nb0")), c.saved);
    Bytes start = Get("Temp/saved.nb0");
    start.resize(0x1000);
    Bytes expected = head;
    std::memcpy(expected.data() + 0x244, &c.word, 4);
    EXPECT_EQ(start, expected);
    EXPECT_EQ(VerifyImage(u"\\Temp\\saved.nb0"), 1u);
    // A save refuses an existing file, so the next pass would return 0 if this one stayed.
    std::filesystem::remove(HostPath("Temp/saved.nb0"));
  }
  Put("Temp/there.nb0", {1, 2, 3});
  EXPECT_EQ(SaveImageToFile(u"\\Temp\\there.nb0"), 0u);
  EXPECT_EQ(Get("Temp/there.nb0"), (Bytes{1, 2, 3}));
}

// Sectors other than 512 bytes move the regions' sector numbers with them.
class LargeSectorTest : public FirmwareTest {
  void BeforeAttach() override { sim::board::SetFlashdiskSectorSize(1024); }
};

TEST_F(LargeSectorTest, RegionsStartAtTheirByteOffsets) {
  Put("Temp/boot.bin", Pattern(kBootBytes, 4));
  Put("Temp/os.nb0", Pattern(1000, 5));
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\boot.bin"), 1u);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);
  EXPECT_EQ(PeekFlash(kBootStart, kBootBytes), Pattern(kBootBytes, 4));
  const Bytes stored = PeekFlash(kImageStart, 1024);
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 1000, Pattern(1000, 5).begin()));
  EXPECT_EQ(stored[1023], 0xFF);
  const auto requests = DiskRequests();
  // Each update reads its sectors, then writes them.
  ASSERT_EQ(requests.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(RequestOf(requests[i]).sr_start, 1u);
    EXPECT_EQ(RequestOf(requests[i]).sr_num_sec, 512u);
    EXPECT_EQ(RequestOf(requests[2 + i]).sr_start, 0x201u);
    EXPECT_EQ(RequestOf(requests[2 + i]).sr_num_sec, 1u);
  }
}

// A store whose sectors do not divide the regions' alignment is refused
// before any request is made.
class OddSectorTest : public FirmwareTest, public ::testing::WithParamInterface<std::uint32_t> {
  void BeforeAttach() override { sim::board::SetFlashdiskSectorSize(GetParam()); }
};

TEST_P(OddSectorTest, IsRefusedWithoutARequest) {
  Put("Temp/boot.bin", Pattern(kBootBytes, 4));
  Put("Temp/os.nb0", Pattern(1000, 5));
  const auto files = Files();
  EXPECT_EQ(UpdateBootloader(u"\\Temp\\boot.bin"), 0u);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 0u);
  EXPECT_EQ(VerifyBootloader(u"\\Temp\\boot.bin"), 0u);
  EXPECT_EQ(VerifyImage(u"\\Temp\\os.nb0"), 0u);
  EXPECT_EQ(SaveBootloaderToFile(u"\\Temp\\b2.bin"), 0u);
  EXPECT_EQ(SaveImageToFile(u"\\Temp\\o2.nb0"), 0u);
  EXPECT_TRUE(DiskRequests().empty());
  // The refused saves must not leave an empty b2.bin or o2.nb0 behind.
  EXPECT_EQ(Files(), files);
}

// None of these sizes divides 0x400: 1024 leaves 1 over 3 and 256 over 768, and 4096 is larger
// than the offset itself. Both 3 and 768 do divide the image's start, 0x80400, yet the image calls
// are refused as well. Zero would otherwise be a division by zero.
INSTANTIATE_TEST_SUITE_P(Sectors, OddSectorTest, ::testing::Values(0u, 3u, 768u, 4096u));

}  // namespace
}  // namespace storage_test
