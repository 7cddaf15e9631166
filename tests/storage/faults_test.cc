// Every fault the flash disk and the file system can show: the operation
// reports failure and leaves the flash image and the board's files as they
// were, byte for byte.
#include <algorithm>
#include <filesystem>

#include "storage_support.h"

namespace storage_test {
namespace {

enum Op { kSaveBoot, kUpdateBoot, kVerifyBoot, kSaveImage, kUpdateImage, kVerifyImage };

const char* OpName(Op op) {
  static const char* const names[] = {"SaveBootloaderToFile", "UpdateBootloader",
                                      "VerifyBootloader",     "SaveImageToFile",
                                      "UpdateImage",          "VerifyImage"};
  return names[op];
}

DWORD RunOp(Op op) {
  switch (op) {
    case kSaveBoot:
      return SaveBootloaderToFile(u"\\Temp\\saved.bin");
    case kUpdateBoot:
      return UpdateBootloader(u"\\Temp\\boot.bin");
    case kVerifyBoot:
      return VerifyBootloader(u"\\Temp\\same_boot.bin");
    case kSaveImage:
      return SaveImageToFile(u"\\Temp\\saved.nb0");
    case kUpdateImage:
      return UpdateImage(u"\\Temp\\os.nb0");
    case kVerifyImage:
      return VerifyImage(u"\\Temp\\same_os.nb0");
  }
  return 2;
}

struct FaultCase {
  const char* fault;
  std::vector<Op> ops;
};

class FaultTest : public StorageTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // A flash disk holding a bootloader and an image, the files to write
  // different from them, and copies of what is stored to verify against.
  void Lay() {
    const Bytes stored_boot = Pattern(kBootBytes, 11);
    Bytes stored_image = Pattern(0x20000, 12);
    stored_image[0x244] = 0;  // the length word: 0x20000
    stored_image[0x245] = 0;
    stored_image[0x246] = 0x02;
    stored_image[0x247] = 0;
    PokeFlash(kBootStart, stored_boot);
    PokeFlash(kImageStart, stored_image);
    Put("Temp/boot.bin", Pattern(kBootBytes, 13));
    Put("Temp/os.nb0", Pattern(0x30001, 14));
    Put("Temp/same_boot.bin", stored_boot);
    Put("Temp/same_os.nb0", stored_image);
  }
};

TEST_P(FaultTest, FailsAndChangesNothing) {
  Lay();
  const sim::board::FaultSwitch* fault = sim::board::FindFault(GetParam().fault);
  ASSERT_NE(fault, nullptr) << GetParam().fault;
  for (Op op : GetParam().ops) {
    SCOPED_TRACE(OpName(op));
    const std::uint64_t flash = FlashDigest();
    const auto files = Files();
    sim::board::SetFault(fault->fault, true);
    EXPECT_EQ(RunOp(op), 0u);
    sim::board::SetFault(fault->fault, false);
    EXPECT_EQ(FlashDigest(), flash);
    EXPECT_EQ(Files(), files);
  }
  // Without the fault every one of them succeeds on the same board.
  for (Op op : GetParam().ops) EXPECT_EQ(RunOp(op), 1u) << OpName(op);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // An update that cannot read what the region holds writes nothing.
        FaultCase{"flash-read-refused",
                  {kSaveBoot, kVerifyBoot, kSaveImage, kVerifyImage, kUpdateBoot, kUpdateImage}},
        FaultCase{"flash-write-refused", {kUpdateBoot, kUpdateImage}},
        FaultCase{"flash-store-missing",
                  {kVerifyBoot, kVerifyImage, kSaveBoot, kSaveImage, kUpdateBoot, kUpdateImage}},
        // The store is listed but its device does not open.
        FaultCase{"flash-open-refused",
                  {kVerifyBoot, kVerifyImage, kSaveBoot, kSaveImage, kUpdateBoot, kUpdateImage}},
        // A short read: no file is made from a region not wholly read, and
        // no region is written whose old content was not wholly read first.
        FaultCase{"flash-short-transfer",
                  {kSaveBoot, kVerifyBoot, kSaveImage, kVerifyImage, kUpdateBoot, kUpdateImage}},
        // A write that stops halfway: the old content goes back.
        FaultCase{"flash-write-torn", {kUpdateBoot, kUpdateImage}},
        // The file system refuses the write: no partial file is left.
        FaultCase{"disk-write-refused", {kSaveBoot, kSaveImage}}),
    [](const auto& info) {
      std::string name = info.param.fault;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// An update that fails and whose old content cannot be written back either
// says so: the region holds neither.
TEST_F(FaultTest, AWriteTornAndNotPutBackSaysTheRegionIsDamaged) {
  Lay();
  const auto files = Files();
  for (Op op : {kUpdateBoot, kUpdateImage}) {
    SCOPED_TRACE(OpName(op));
    const std::uint64_t flash = FlashDigest();
    sim::board::SetFault(sim::board::kFaultFlashWriteTorn, true);
    sim::board::SetFault(sim::board::kFaultFlashWriteRefused, true);
    EXPECT_EQ(RunOp(op), 0u);
    EXPECT_EQ(GetLastError(), 1392u);  // ERROR_FILE_CORRUPT
    sim::board::SetFault(sim::board::kFaultFlashWriteRefused, false);
    EXPECT_NE(FlashDigest(), flash);
  }
  // A failure that changed nothing is no damage.
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, true);
  EXPECT_EQ(RunOp(kUpdateBoot), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, false);
  EXPECT_EQ(Files(), files);
}

// An update over different content that the host stops in its third piece
// (a file-size limit): the two pieces written whole and the one cut short
// all get their old content back.
TEST_F(FaultTest, AnUpdateStoppedInALaterPiecePutsBackEveryPieceItWrote) {
  constexpr std::uint32_t kMiB = 1 << 20;
  PokeFlash(kImageStart, Pattern(3 * kMiB, 15));
  Put("Temp/os.nb0", Pattern(3 * kMiB, 16));
  const std::uint64_t flash = FlashDigest();
  DWORD result = 0;
  {
    FileSizeLimit limit(kImageStart + 2 * kMiB + 4096);
    result = UpdateImage(u"\\Temp\\os.nb0");
  }
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(FlashDigest(), flash);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);
  EXPECT_EQ(PeekFlash(kImageStart, 3 * kMiB), Pattern(3 * kMiB, 16));
}

}  // namespace
}  // namespace storage_test
