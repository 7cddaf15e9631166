// Codec register access: the command sequences on SSI1, the retries of the
// raw and locked operations, the verified write, the dump, and the codec's
// own register behaviour as the library sees it.
#include <algorithm>
#include <thread>

#include "ac97_fixture.h"
#include "board/faults.h"

namespace {

using kestra_test::Ac97Test;
using kestra_test::Commands;
using kestra_test::CountCommands;
using kestra_test::CountExchanges;
using kestra_test::Exchanges;
using namespace sim::board;  // the fault bits
using sim::board::AccessKind;
using sim::board::RegisterAccesses;

struct Fault {
  explicit Fault(std::uint64_t f) : fault(f) { sim::board::SetFault(fault, true); }
  ~Fault() { sim::board::SetFault(fault, false); }
  std::uint64_t fault;
};

// The SSI1 accesses, as "R off" / "W off=value", of the last operation.
std::vector<std::string> SsiAccesses() {
  std::vector<std::string> out;
  char text[32];
  for (const auto& a : RegisterAccesses()) {
    if (a.physical - kestra_test::kSsi1 >= 0x5C) continue;
    if (a.kind == AccessKind::kRead) {
      std::snprintf(text, sizeof text, "R %02X", a.physical - kestra_test::kSsi1);
    } else {
      std::snprintf(text, sizeof text, "W %02X=%X", a.physical - kestra_test::kSsi1, a.value);
    }
    if (out.empty() || out.back() != text) out.push_back(text);  // a poll shows once
  }
  return out;
}

TEST_F(Ac97Test, ARawReadSendsTheIndexAndTakesTheValueFromTheStatusData) {
  WORD value = 0;
  ASSERT_EQ(RawAC97Read(0x7C, &value), 1u);
  EXPECT_EQ(value, 0x574D);
  const std::vector<std::string> expected = {
      "R 38", "W 3C=7C000", "W 38=B", "R 3C",  // command out, stale address flag cleared
      "R 38", "R 14",       "R 40"};           // polls: command gone, address, data; the value
  // An attempt that timed out on a busy host ends with its write of 3: the
  // attempt that answered is the one after the last such write.
  std::vector<std::string> seen = SsiAccesses();
  const auto failed = std::find(seen.rbegin(), seen.rend(), "W 38=3");
  if (failed != seen.rend()) seen.erase(seen.begin(), failed.base());
  EXPECT_EQ(seen, expected);
}

TEST_F(Ac97Test, ARawWriteSendsIndexAndValueAndWaitsForTheCommandToGoOut) {
  ASSERT_EQ(RawAC97Write(0x18, 0x0606), 1u);
  const std::vector<std::string> expected = {"R 38", "W 3C=18000", "W 40=6060", "W 38=13", "R 38"};
  // A write that did not go out on a busy host is sent again: the send that
  // went out is the last one.
  std::vector<std::string> seen = SsiAccesses();
  const auto last = std::find(seen.rbegin(), seen.rend(), "W 3C=18000");
  if (last != seen.rend()) seen.erase(seen.begin() + 1, last.base() - 1);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(sim::board::CodecRegister(0x18), 0x0606);
}

TEST_F(Ac97Test, BadArgumentsTouchNoRegister) {
  EXPECT_EQ(RawAC97Read(0x80, nullptr), 0u);
  WORD value = 0;
  EXPECT_EQ(RawAC97Read(0x100, &value), 0u);
  EXPECT_EQ(RawAC97Read(0x02, nullptr), 0u);
  EXPECT_EQ(RawAC97Write(0x80, 0), 0u);
  EXPECT_TRUE(RegisterAccesses().empty());
}

// The status data coming late: the first attempt gives up, the second takes
// the data register as it stands, flag or no flag.
TEST_F(Ac97Test, AReadWhoseDataComesLateSucceedsOnItsSecondAttempt) {
  Fault late(kFaultCodecLate);
  WORD value = 0x1111;
  EXPECT_EQ(RawAC97Read(0x7C, &value), 1u);
  // Of the attempts that got the address back (a busy host may time out
  // before it), the first gave up for the data and the second took it.
  std::vector<bool> gave_up;
  for (const auto& c : Commands()) {
    EXPECT_TRUE(!c.write && c.reg == 0x7C);
    if (c.saw_address) gave_up.push_back(c.gave_up);
  }
  EXPECT_EQ(gave_up, (std::vector<bool>{true, false}));
  EXPECT_FALSE(Commands().back().gave_up);
  // The value is the data register as the second attempt read it.
  std::uint32_t data = 0xFFFFFFFF;
  for (const auto& a : RegisterAccesses()) {
    if (a.kind == AccessKind::kRead && a.physical == kestra_test::kSacdat) data = a.value;
  }
  ASSERT_NE(data, 0xFFFFFFFFu) << "the data register was read";
  EXPECT_EQ(value, (data >> 4) & 0xFFFF);
  EXPECT_EQ(value, 0x574D) << "the codec's vendor word, not an earlier read's";
  bool mode_rewritten = false;
  for (const auto& a : RegisterAccesses()) {
    mode_rewritten |=
        a.kind == AccessKind::kWrite && a.physical == kestra_test::kSacnt && a.value == 3;
  }
  EXPECT_TRUE(mode_rewritten) << "a failed attempt sets AC97 mode back";
}

// The data is in SACDAT when the status comes; only its flag is late. The
// second attempt takes it, and it is this read's value, not the last one's.
TEST_F(Ac97Test, ALateDataFlagStillGivesThisReadsValue) {
  WORD value = 0;
  ASSERT_EQ(RawAC97Read(0x7E, &value), 1u);
  ASSERT_EQ(value, 0x4C12);
  Fault late(kFaultCodecLate);
  sim::board::ClearRecords();
  EXPECT_EQ(RawAC97Read(0x7C, &value), 1u);
  EXPECT_EQ(value, 0x574D);
  EXPECT_GE(CountCommands(false, 0x7C), 2) << "the first attempt sees no data flag";
}

// The data flag is raised by data that differs from the data received
// before: a second read of the same value finds the address flag alone and
// takes the value on its second attempt.
TEST_F(Ac97Test, AReadOfTheValueReadBeforeIsTakenOnItsSecondAttempt) {
  struct Case {
    DWORD first;
    DWORD second;
    WORD value;
    int attempts;
  };
  for (const Case c :
       {Case{0x7C, 0x7C, 0x574D, 2}, Case{0x7E, 0x7C, 0x574D, 1}, Case{0x04, 0x06, 0x8000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    WORD value = 0;
    ASSERT_EQ(RawAC97Read(c.first, &value), 1u);
    sim::board::ClearRecords();
    value = 0;
    EXPECT_EQ(RawAC97Read(c.second, &value), 1u);
    EXPECT_EQ(value, c.value);
    EXPECT_GE(CountCommands(false, c.second), c.attempts);
  }
}

TEST_F(Ac97Test, ASilentCodecTakesWritesOutButAnswersNoRead) {
  Fault silent(kFaultCodecSilent);
  WORD value = 0x1111;
  const std::uint64_t start = sim::board::NowMicroseconds();
  EXPECT_EQ(ReadAC97(0x7C, &value), 0u);
  EXPECT_GE(sim::board::NowMicroseconds() - start, 4000u) << "2 ms between tries";
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(CountCommands(false, 0x7C), 15) << "three tries of five attempts";
  sim::board::ClearRecords();
  // The write goes out; its read-back never comes, so it is written again,
  // six times in all, and still reported as written.
  EXPECT_EQ(WriteAC97(0x02, 0x0101, 0), 1u);
  EXPECT_EQ(CountExchanges(true, 0x02), 6);
}

TEST_F(Ac97Test, AVerifiedWriteReadsBackAndRewritesWhileTheRegisterDiffers) {
  EXPECT_EQ(WriteAC97(0x02, 0x0808, 0), 1u);
  const std::vector<kestra_test::Ac97Command> once = Exchanges();
  ASSERT_EQ(once.size(), 2u) << "written once and read back once";
  EXPECT_TRUE(once[0].write && once[0].reg == 0x02 && once[0].value == 0x0808);
  EXPECT_TRUE(!once[1].write && once[1].reg == 0x02);

  sim::board::ClearRecords();
  {
    Fault wrong(kFaultCodecReadbackWrong);
    EXPECT_EQ(WriteAC97(0x02, 0x0808, 0), 1u);
  }
  // Six writes and six read-backs got through; each read-back after the
  // first returns the value the one before it did: its first attempt finds
  // no data flag and gives up (not counted here), its second takes it.
  EXPECT_EQ(CountExchanges(true, 0x02), 6);
  EXPECT_EQ(CountExchanges(false, 0x02), 6);

  // A value above 16 bits never reads back equal.
  sim::board::ClearRecords();
  EXPECT_EQ(WriteAC97(0x02, 0x10808, 0), 1u);
  EXPECT_EQ(CountExchanges(true, 0x02), 6);
}

TEST_F(Ac97Test, RegistersThatReadBackOtherwiseAreWrittenOnceAndNotRead) {
  for (DWORD reg : {0x00u, 0x26u, 0x28u, 0x2Au, 0x54u, 0x58u, 0x5Au, 0x5Cu, 0x62u, 0x6Au, 0x6Cu,
                    0x7Au, 0x7Cu, 0x7Eu}) {
    sim::board::ClearRecords();
    EXPECT_EQ(WriteAC97(reg, 0x0100, 0), 1u) << reg;
    EXPECT_EQ(Exchanges().size(), 1u) << reg;
  }
}

// Two threads writing at once each get their own chain: a write is never
// dropped unwritten nor made more than six times because of the other.
TEST_F(Ac97Test, VerifiedWritesOfTwoThreadsKeepTheirOwnChains) {
  Fault wrong(kFaultCodecReadbackWrong);  // 0x02 never reads back right
  std::atomic<int> refused{0};
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) refused += WriteAC97(0x04, 0x0100 + i, 0) == 1 ? 0 : 1;
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WriteAC97(0x02, 0x0808, 0), 1u);
  other.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(CountExchanges(true, 0x02), 30) << "six writes per chain";
  EXPECT_EQ(CountExchanges(true, 0x04), 20);
  EXPECT_EQ(sim::board::CodecRegister(0x04), 0x0100 + 19);
}

TEST_F(Ac97Test, TheDumpReadsTheFortyThreeRegistersAndChangesNothing) {
  EXPECT_EQ(WriteAC97(0x02, 0x0808, 0), 1u);
  sim::board::ClearRecords();
  DumpAC97Regs();
  std::vector<std::uint32_t> read;
  for (const auto& c : Commands()) {
    EXPECT_FALSE(c.write);
    // An attempt that timed out (a busy host) repeats its register.
    if (read.empty() || read.back() != c.reg) read.push_back(c.reg);
  }
  ASSERT_EQ(read.size(), 43u);
  EXPECT_EQ(read.front(), 0x00u);
  EXPECT_EQ(read[14], 0x1Cu);
  EXPECT_EQ(read[15], 0x20u) << "0x1E is not in the list";
  EXPECT_EQ(read[23], 0x32u) << "nor 0x30";
  EXPECT_EQ(read.back(), 0x7Eu);
  EXPECT_EQ(sim::board::CodecRegister(0x02), 0x0808);
}

// The codec as a codec: power-on values, a register reset, read-only,
// reserved and status registers.
TEST_F(Ac97Test, TheCodecKeepsItsReadOnlyReservedAndStatusBits) {
  struct Case {
    DWORD reg;
    DWORD written;
    WORD reads;
  };
  const Case cases[] = {
      {0x7C, 0x1234, 0x574D},  // vendor identifier: read-only
      {0x1E, 0xFFFF, 0x0000},  // reserved
      {0x02, 0xFFFF, 0xBF3F},  // volume: unused bits read 0
      {0x26, 0x0100, 0x010E},  // ADC powered down: its ready bit goes
      {0x7A, 0x1234, 0x0000},  // digitiser read-back: read-only
  };
  for (const Case& c : cases) {
    RawAC97Write(c.reg, c.written);
    WORD value = 0;
    EXPECT_EQ(RawAC97Read(c.reg, &value), 1u);
    EXPECT_EQ(value, c.reads) << std::hex << c.reg;
  }
  // Any write to the reset register puts every register back.
  RawAC97Write(0x00, 0);
  WORD value = 0;
  RawAC97Read(0x02, &value);
  EXPECT_EQ(value, 0x8000);
  RawAC97Read(0x26, &value);
  EXPECT_EQ(value, 0x000F);
}

}  // namespace
