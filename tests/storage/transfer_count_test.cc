// The flash disk's counts, which a progress display reads from the board:
// each request the library makes is counted as its sectors move, including
// one that stops partway, and so is a transfer of many requests up to the
// first that fails.
#include <unistd.h>

#include "storage_support.h"

namespace storage_test {
namespace {

class TransferCountTest : public StorageTest {};

constexpr std::uint64_t kMiB = 1 << 20;

// The last request of this process in one direction after `after`, among
// those the board still keeps.
sim::board::FlashTransfer Last(std::uint64_t after, bool write) {
  const auto process = static_cast<std::uint32_t>(::getpid());
  for (std::uint64_t n = sim::board::FlashTransferNow().number; n > after; --n) {
    const sim::board::FlashTransfer t = sim::board::FlashTransferOf(n);
    if (t.number == n && t.process == process && t.write == write) return t;
  }
  return {};
}

TEST_F(TransferCountTest, EachRequestIsCountedAsItsSectorsMove) {
  // 3 MiB and 100 bytes: the update covers 6,145 sectors of 512 bytes.
  Put("Temp/os.nb0", Pattern(3 * kMiB + 100, 5));
  constexpr std::uint64_t kCovered = 3 * kMiB + 512;
  const struct {
    const char* what;
    DWORD (*call)();
    DWORD result;
    int requests;  // how many the call made
    std::uint64_t read;
    std::uint64_t written;
    // The last request: its direction, size and count.
    bool write;
    std::uint64_t bytes;
    std::uint64_t done;
  } cases[] = {
      // An update reads the old content of each piece it overwrites, then
      // writes the piece: three of 1 MiB and the last sector.
      {"update", [] { return UpdateImage(u"\\Temp\\os.nb0"); }, 1, 8, kCovered, kCovered, true, 512,
       512},
      {"verify", [] { return VerifyImage(u"\\Temp\\os.nb0"); }, 1, 1, kCovered, 0, false, kCovered,
       kCovered},
      {"save", [] { return SaveImageToFile(u"\\Temp\\saved.nb0"); }, 1, 1, kImageBytes, 0, false,
       kImageBytes, kImageBytes},
      // The disk stops a sector short and says so: the count says so too,
      // and nothing is written over content not wholly read first.
      {"short update",
       [] {
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, true);
         const DWORD result = UpdateImage(u"\\Temp\\os.nb0");
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, false);
         return result;
       },
       0, 1, kMiB - 512, 0, false, kMiB, kMiB - 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = sim::board::FlashTransferNow().number;
    sim::board::StartFlashCount();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(sim::board::FlashTransferNow().number, before + c.requests);
    EXPECT_EQ(sim::board::FlashCount(false), c.read);
    EXPECT_EQ(sim::board::FlashCount(true), c.written);
    const sim::board::FlashTransfer t = sim::board::FlashTransferNow();
    EXPECT_EQ(t.process, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(t.write, c.write);
    EXPECT_EQ(t.bytes, c.bytes);
    EXPECT_EQ(t.done, c.done);
  }
  // A request the disk refuses moves nothing and starts no count.
  const std::uint64_t before = sim::board::FlashTransferNow().number;
  sim::board::StartFlashCount();
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, true);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 0u);
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, false);
  EXPECT_EQ(Last(before, true).number, 0u);
  EXPECT_EQ(sim::board::FlashCount(true), 0u);
}

// A write that the host stops partway (a file-size limit in the image's
// third piece) leaves the counts at the bytes that reached the disk: they
// grow while a request runs, not once it is done, and the old content put
// back after the failure is no part of the transfer.
TEST_F(TransferCountTest, AWriteStoppedPartwayCountsWhatMoved) {
  Put("Temp/os.nb0", Pattern(3 * kMiB, 6));
  Put("Temp/new.nb0", Pattern(3 * kMiB, 7));
  ASSERT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);  // the image file at its full size
  constexpr std::uint64_t kStop = kImageStart + 2 * kMiB + 4096;
  const struct {
    LPCWSTR path;
    bool same;  // as the region holds
  } cases[] = {{u"\\Temp\\os.nb0", true}, {u"\\Temp\\new.nb0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.same);
    const std::uint64_t before = sim::board::FlashTransferNow().number;
    sim::board::StartFlashCount();
    DWORD result = 0;
    {
      FileSizeLimit limit(kStop);
      result = UpdateImage(c.path);
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(sim::board::FlashCount(true), kStop - kImageStart);
    if (c.same) {
      // The same image: nothing is written back, and the last write is the
      // one that stopped.
      const sim::board::FlashTransfer write = Last(before, true);
      EXPECT_EQ(write.bytes, kMiB);
      EXPECT_EQ(write.done, 4096u);
    }
  }
}

}  // namespace
}  // namespace storage_test
