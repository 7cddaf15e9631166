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

TEST_F(TransferCountTest, EachRequestIsCountedAsItsSectorsMove) {
  // 3 MiB and 100 bytes: the write covers 6,145 sectors of 512 bytes.
  Put("Temp/os.nb0", Pattern(3 * kMiB + 100, 5));
  constexpr std::uint64_t kCovered = 3 * kMiB + 512;
  const struct {
    const char* what;
    DWORD (*call)();
    DWORD result;
    bool write;
    std::uint64_t bytes;
    std::uint64_t done;
  } cases[] = {
      {"update", [] { return UpdateImage(u"\\Temp\\os.nb0"); }, 1, true, kCovered, kCovered},
      {"verify", [] { return VerifyImage(u"\\Temp\\os.nb0"); }, 1, false, kCovered, kCovered},
      {"save", [] { return SaveImageToFile(u"\\Temp\\saved.nb0"); }, 1, false, kImageBytes,
       kImageBytes},
      // The disk stops a sector short and says so: the count says so too.
      {"short update",
       [] {
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, true);
         const DWORD result = UpdateImage(u"\\Temp\\os.nb0");
         sim::board::SetFault(sim::board::kFaultFlashShortTransfer, false);
         return result;
       },
       0, true, kCovered, kCovered - 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = sim::board::FlashTransferNow().number;
    EXPECT_EQ(c.call(), c.result);
    const sim::board::FlashTransfer now = sim::board::FlashTransferNow();
    EXPECT_EQ(now.number, before + 1);
    EXPECT_EQ(now.process, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(now.write, c.write);
    EXPECT_EQ(now.bytes, c.bytes);
    EXPECT_EQ(now.done, c.done);
  }
  // A request the disk refuses moves nothing and starts no count.
  const std::uint64_t before = sim::board::FlashTransferNow().number;
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, true);
  EXPECT_EQ(UpdateImage(u"\\Temp\\os.nb0"), 0u);
  sim::board::SetFault(sim::board::kFaultFlashWriteRefused, false);
  EXPECT_EQ(sim::board::FlashTransferNow().number, before);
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
  const DWORD result = UpdateImage(u"\\Temp\\os.nb0");
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0u);
  const sim::board::FlashTransfer now = sim::board::FlashTransferNow();
  EXPECT_EQ(now.bytes, 3 * kMiB);
  EXPECT_EQ(now.done, kStop - kImageStart);
}

}  // namespace
}  // namespace storage_test
