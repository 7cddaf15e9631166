// The flash disk's count of the request under way, which a progress display
// reads from the board: each request the library makes is counted as its
// sectors move, including one that stops partway.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "storage_support.h"

namespace storage_test {
namespace {

class TransferCountTest : public StorageTest {};

constexpr std::uint64_t kMiB = 1 << 20;

// The first request of this process after `after` in one direction.
sim::board::FlashTransfer First(std::uint64_t after, bool write) {
  return sim::board::FirstFlashTransferAfter(after, static_cast<std::uint32_t>(::getpid()), write);
}

TEST_F(TransferCountTest, EachRequestIsCountedAsItsSectorsMove) {
  // 3 MiB and 100 bytes: the write covers 6,145 sectors of 512 bytes.
  Put("Temp/os.nb0", Pattern(3 * kMiB + 100, 5));
  constexpr std::uint64_t kCovered = 3 * kMiB + 512;
  const struct {
    const char* what;
    DWORD (*call)();
    DWORD result;
    bool write;  // the direction of the request looked at
    std::uint64_t bytes;
    std::uint64_t done;
    int requests;  // how many the call made
  } cases[] = {
      // An update reads the old content of what it overwrites, then writes.
      {"update", [] { return UpdateImage(u"\\Temp\\os.nb0"); }, 1, true, kCovered, kCovered, 2},
      {"update's read", [] { return UpdateImage(u"\\Temp\\os.nb0"); }, 1, false, kCovered, kCovered,
       2},
      {"verify", [] { return VerifyImage(u"\\Temp\\os.nb0"); }, 1, false, kCovered, kCovered, 1},
      {"save", [] { return SaveImageToFile(u"\\Temp\\saved.nb0"); }, 1, false, kImageBytes,
       kImageBytes, 1},
      // The disk stops a sector short and says so: the count says so too,
      // and nothing is written over content not wholly read first.
      {"short update",
       [] {
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, true);
         const DWORD result = UpdateImage(u"\\Temp\\os.nb0");
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, false);
         return result;
       },
       0, false, kCovered, kCovered - 512, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = sim::board::FlashTransferNow().number;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(sim::board::FlashTransferNow().number, before + c.requests);
    const sim::board::FlashTransfer t = First(before, c.write);
    EXPECT_EQ(t.number != 0, true);
    EXPECT_EQ(t.process, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(t.write, c.write);
    EXPECT_EQ(t.bytes, c.bytes);
    EXPECT_EQ(t.done, c.done);
  }
  // A request the disk refuses moves nothing and starts no count.
  const std::uint64_t before = sim::board::FlashTransferNow().number;
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, true);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 0u);
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, false);
  EXPECT_EQ(First(before, true).number, 0u);
}

// A write that the host stops partway (a file-size limit below the image's
// end) leaves the count at the bytes that reached the disk: the count grows
// while the request runs, not once it is done.
TEST_F(TransferCountTest, AWriteStoppedPartwayCountsWhatMoved) {
  Put("Temp/os.nb0", Pattern(3 * kMiB, 6));
  ASSERT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 1u);  // the image file at its full size
  constexpr std::uint64_t kStop = kImageStart + 2 * kMiB + 4096;
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit limited = was;
  limited.rlim_cur = kStop;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::uint64_t before = sim::board::FlashTransferNow().number;
  const DWORD result = UpdateImage(u"\\Temp\\os.nb0");
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0u);
  // The update's write, not the write-back of the old content after it.
  const sim::board::FlashTransfer write = First(before, true);
  EXPECT_EQ(write.bytes, 3 * kMiB);
  EXPECT_EQ(write.done, kStop - kImageStart);
}

}  // namespace
}  // namespace storage_test
