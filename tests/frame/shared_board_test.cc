// One simulated module seen by several processes, and interrupts reaching a
// driver's event through the kernel bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <vector>

#include "board/access_record.h"
#include "board/board.h"
#include "board/interrupts.h"
#include "board/memory_map.h"
#include "board/trace.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"
#include "platform/registers.h"
#include "support/child_process.h"
#include "support/fresh_board.h"

extern "C" void WINAPI OEM_SetInterruptEvent(DWORD);

namespace {

class SharedBoardTest : public kestra_test::FreshBoard {};

TEST_F(SharedBoardTest, TwoProcessesSeeOneRegisterBlockAndOneNamedMutex) {
  auto* fuses = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0));
  ASSERT_NE(fuses, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"SHARED_BOARD_TEST");
  ASSERT_NE(mutex, nullptr);
  const int child = kestra_test::StartChild([] {
    auto* mine = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0));
    ASSERT_NE(mine, nullptr);
    mine[0x40] = 0x0BADCAFE;  // seen by the parent through its own mapping
    HANDLE m = CreateMutexW(nullptr, FALSE, u"SHARED_BOARD_TEST");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // the parent owns it
    mine[0x41] = 1;
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ReleaseMutex(m), TRUE);
    OEM_MmUnmapIoSpace(const_cast<DWORD*>(mine), 0x1000);
  });
  while (fuses[0x41] != 1) Sleep(1);
  EXPECT_EQ(fuses[0x40], 0x0BADCAFEu);
  EXPECT_EQ(ReleaseMutex(mutex), TRUE);
  EXPECT_EQ(kestra_test::WaitChild(child), 0);
  CloseHandle(mutex);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(fuses), 0x1000);
}

// Each record names the process that made the access: a forked child's
// carry its own id, and the parent's theirs again after it.
TEST_F(SharedBoardTest, RecordsCarryTheIdOfTheProcessThatMadeThem) {
  auto* fuses = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0));
  ASSERT_NE(fuses, nullptr);
  sim::board::ClearRecords();
  RegRead32(fuses + 0x40);
  const int child = kestra_test::StartChild([&] { RegRead32(fuses + 0x40); });
  ASSERT_EQ(kestra_test::WaitChild(child), 0);
  RegRead32(fuses + 0x40);
  const auto records = sim::board::RegisterAccesses();
  ASSERT_EQ(records.size(), 3u);
  const auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(records[0].pid, self);
  EXPECT_EQ(records[1].pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(records[2].pid, self);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(fuses), 0x1000);
}

// Four processes count one word up with read and compare-exchange while each
// writes its own step to a memory word of its own: a register word, and a
// word of memory outside every register block. The records, merged, hold
// every access: the exchanges that took come in the order they took (the
// word's values one by one), and each process's accesses in the order it
// made them.
TEST_F(SharedBoardTest, RecordsOfManyProcessesComeWholeInTheOrderTheyWereMade) {
  constexpr int kChildren = 4;
  constexpr DWORD kSteps = 3000;
  auto* fuses = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0));
  auto* memory = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x10000000, 0, 0x1000, 0));
  ASSERT_NE(fuses, nullptr);
  ASSERT_NE(memory, nullptr);
  for (volatile DWORD* counter : {fuses + 0x40, memory + 0x100}) {
    SCOPED_TRACE(counter == fuses + 0x40 ? "a register word" : "a memory word");
    RegWrite32(counter, 0);
    volatile DWORD* start = memory + 0x200;  // read plainly: no records of its own
    *start = 0;
    sim::board::ClearRecords();
    int children[kChildren];
    for (int i = 0; i < kChildren; ++i) {
      children[i] = kestra_test::StartChild([&, i] {
        while (*start == 0) {  // all at once, so that their accesses interleave
        }
        for (DWORD step = 1; step <= kSteps; ++step) {
          DWORD old = RegRead32(counter);
          while (RegCompareExchange32(counter, old + 1, old) != old) old = RegRead32(counter);
          RegWrite32(memory + i, step);
        }
      });
    }
    *start = 1;
    for (int pid : children) ASSERT_EQ(kestra_test::WaitChild(pid), 0);
    const auto records = sim::board::RegisterAccesses();
    DWORD taken = 0;
    std::map<std::uint32_t, DWORD> exchanged, written;  // by process
    for (const auto& r : records) {
      if (r.kind == sim::board::AccessKind::kCompareExchange && r.previous == r.comparand) {
        ASSERT_EQ(r.previous, taken) << "exchanges out of the order they took";
        ++taken;
        ++exchanged[r.pid];
      } else if (r.kind == sim::board::AccessKind::kWrite) {
        ASSERT_EQ(r.value, ++written[r.pid]) << "a process's writes out of order, or one lost";
        ASSERT_EQ(exchanged[r.pid], r.value) << "a write before the exchange made before it";
      }
    }
    EXPECT_EQ(taken, kChildren * kSteps);
    EXPECT_EQ(RegRead32(counter), kChildren * kSteps);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kChildren));
    for (const auto& [pid, steps] : written) EXPECT_EQ(steps, kSteps) << pid;
  }
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(memory), 0x1000);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(fuses), 0x1000);
}

// Processes change lines of one GPIO bank as a driver does, holding the bank
// across the direction read, the data read and the exchange. In the merged
// records each such run comes whole and in its own order, with nothing of the
// bank between its accesses, and each run's data read finds what the run
// before it exchanged.
TEST_F(SharedBoardTest, TheAccessesOfAHeldBankComeTogetherInTheirOrder) {
  constexpr int kChildren = 3;
  constexpr int kRuns = 2000;
  constexpr std::uint32_t kBank = 0x0209C000;
  auto* gpio = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(kBank, 0, 0x1000, 0));
  ASSERT_NE(gpio, nullptr);
  volatile DWORD* dr = gpio;
  volatile DWORD* gdir = gpio + 1;
  RegWrite32(gdir, 0xFFFFFFFF);  // every line an output: a data read gives the latch
  RegWrite32(dr, 0);
  auto* start = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x10000000, 0, 0x1000, 0));
  ASSERT_NE(start, nullptr);
  *start = 0;  // read plainly: no records of its own
  sim::board::ClearRecords();
  int children[kChildren];
  for (int i = 0; i < kChildren; ++i) {
    children[i] = kestra_test::StartChild([&, i] {
      while (*start == 0) {  // all at once, so that their runs interleave
      }
      for (int run = 0; run < kRuns; ++run) {
        const RegisterBlockHold bank(dr);
        RegRead32(gdir);
        const DWORD old = RegRead32(dr);
        RegCompareExchange32(dr, old ^ (1u << i), old);
      }
    });
  }
  *start = 1;
  for (int pid : children) ASSERT_EQ(kestra_test::WaitChild(pid), 0);
  std::vector<sim::board::RegisterAccess> bank;
  for (const auto& r : sim::board::RegisterAccesses()) {
    if (r.physical >= kBank && r.physical < kBank + 0x4000) bank.push_back(r);
  }
  ASSERT_EQ(bank.size(), std::size_t{3} * kChildren * kRuns);
  DWORD data = 0;
  for (std::size_t at = 0; at < bank.size(); at += 3) {
    const auto& direction = bank[at];
    const auto& read = bank[at + 1];
    const auto& exchange = bank[at + 2];
    ASSERT_EQ(direction.kind, sim::board::AccessKind::kRead) << at;
    ASSERT_EQ(direction.offset, 0x04u) << at;
    ASSERT_EQ(read.kind, sim::board::AccessKind::kRead) << at;
    ASSERT_EQ(read.offset, 0x00u) << at;
    ASSERT_EQ(exchange.kind, sim::board::AccessKind::kCompareExchange) << at;
    ASSERT_TRUE(direction.pid == read.pid && read.pid == exchange.pid) << "a run split at " << at;
    ASSERT_EQ(read.value, data) << "a data read older than the exchange before it, at " << at;
    ASSERT_EQ(exchange.previous, data) << at;
    data = exchange.value;
  }
  EXPECT_EQ(RegRead32(dr), data);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(start), 0x1000);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(gpio), 0x1000);
}

// A hold longer than the steps one clock has (a bit change that keeps
// losing its exchange makes up to a thousand accesses) still records its
// accesses in the order they were made.
TEST_F(SharedBoardTest, TheAccessesOfAVeryLongHoldKeepTheirOrder) {
  constexpr DWORD kWrites = 70000;
  auto* gpio = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x0209C000, 0, 0x1000, 0));
  ASSERT_NE(gpio, nullptr);
  sim::board::ClearRecords();
  {
    const RegisterBlockHold bank(gpio);
    for (DWORD i = 0; i < kWrites; ++i) RegWrite32(gpio + 0x14 / 4, i);  // the mask register
  }
  std::vector<DWORD> written;
  for (const auto& r : sim::board::RegisterAccesses()) {
    if (r.physical == 0x0209C014 && r.kind == sim::board::AccessKind::kWrite) {
      written.push_back(r.value);
    }
  }
  ASSERT_EQ(written.size(), std::size_t{kWrites});
  for (DWORD i = 0; i < kWrites; ++i) ASSERT_EQ(written[i], i) << "out of order at " << i;
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(gpio), 0x1000);
}

// The records of one thread keep their clocks exactly, however far apart:
// a clock can leap ahead when the process reaches a block another one has
// used far more (here over four thousand million accesses apart).
TEST_F(SharedBoardTest, RecordsKeepClocksThatLeapFarAhead) {
  sim::board::ClearRecords();
  constexpr std::uint64_t kFar = std::uint64_t{1} << 33;
  const std::uint64_t clocks[] = {7, 8, 8 + kFar, 9 + kFar, 9 + 2 * kFar};
  for (std::uint64_t clock : clocks) {
    sim::board::RecordAccess(clock, 0, 0x0209C000, 32, sim::board::AccessKind::kCompareExchange,
                             static_cast<std::uint32_t>(clock), 1, 2);
  }
  const auto records = sim::board::RegisterAccesses();
  ASSERT_EQ(records.size(), std::size(clocks));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].clock, clocks[i]);
    EXPECT_EQ(records[i].value, static_cast<std::uint32_t>(clocks[i]));
    EXPECT_EQ(records[i].previous, 1u);
    EXPECT_EQ(records[i].comparand, 2u);
    EXPECT_EQ(records[i].block, sim::board::BlockIndexAt(0x0209C000));
  }
}

// A process that records, then stands still while another fills the whole
// ring and more, records again into a piece of its own: the place its old
// piece held is another piece's by then, and neither loses its records.
TEST_F(SharedBoardTest, AProcessThatStoodStillWhileTheRingCameRoundLosesNoRecord) {
  constexpr DWORD kReads = 2200000;  // more than the ring holds
  auto* memory = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x10000000, 0, 0x1000, 0));
  ASSERT_NE(memory, nullptr);
  sim::board::ClearRecords();
  memory[2] = 0x5EC0;
  RegRead32(memory);  // this process's piece, a record in
  const int child = kestra_test::StartChild([&] {
    for (DWORD i = 0; i < kReads; ++i) RegRead32(memory + 1);
  });
  ASSERT_EQ(kestra_test::WaitChild(child), 0);
  EXPECT_EQ(RegRead32(memory + 2), 0x5EC0u);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  std::size_t second = 0, latest_of_child = 0;
  const auto records = sim::board::RegisterAccesses();
  for (const auto& r : records) {
    if (r.pid == pid && r.physical == 0x10000008) ++second;
    if (r.pid != pid && r.physical == 0x10000004) ++latest_of_child;
  }
  EXPECT_EQ(second, 1u) << "the record made after the ring came round is lost";
  // The ring keeps whole pieces of the child's latest reads, all but the
  // two this process's pieces took.
  EXPECT_GE(latest_of_child, std::size_t{4094} * 512);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(memory), 0x1000);
}

// Processes that come one after another to a full ring: a record lasts
// while a million more are made, what goes is the room of records older than
// that, and a busy process comes to hold the whole ring.
TEST_F(SharedBoardTest, ProcessesOneAfterAnotherTakeTheOldestRecordsRoom) {
  auto* memory = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x10000000, 0, 0x1000, 0));
  ASSERT_NE(memory, nullptr);
  constexpr std::size_t kPiece = 512, kRing = 4096 * kPiece;
  struct Turn {
    DWORD word;
    DWORD reads;
  };
  // Each reads a word of its own: the ring full, then a million more, then
  // more than the ring holds.
  const Turn turns[] = {{1, 2200000}, {3, 1000000}, {5, 2200000}};
  std::map<std::uint32_t, std::size_t> kept[3];
  sim::board::ClearRecords();
  for (int t = 0; t < 3; ++t) {
    const int child = kestra_test::StartChild([&] {
      for (DWORD i = 0; i < turns[t].reads; ++i) RegRead32(memory + turns[t].word);
    });
    ASSERT_EQ(kestra_test::WaitChild(child), 0);
    for (const auto& r : sim::board::RegisterAccesses()) ++kept[t][r.physical];
  }
  auto of = [](const std::map<std::uint32_t, std::size_t>& m, DWORD word) {
    const auto it = m.find(0x10000000 + 4 * word);
    return it == m.end() ? std::size_t{0} : it->second;
  };
  EXPECT_GE(of(kept[0], 1), kRing - kPiece);
  // The second's million all stay, and the first's latest fill the rest.
  EXPECT_EQ(of(kept[1], 3), std::size_t{1000000});
  EXPECT_GE(of(kept[1], 1), kRing - (1000000 / kPiece + 2) * kPiece);
  // The third holds the whole ring.
  EXPECT_EQ(of(kept[2], 1) + of(kept[2], 3), 0u);
  EXPECT_GE(of(kept[2], 5), kRing - kPiece);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(memory), 0x1000);
}

// An access made after taking a mutex or waking on an event comes after what
// the process that released or set it did before, though they touched
// different blocks: the parent reads a fuse word many times and writes it,
// then hands on; the child, started before all that, writes a memory word.
TEST_F(SharedBoardTest, AnAccessAfterAHandOnComesAfterWhatCameBeforeIt) {
  auto* fuses = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x021BC000, 0, 0x1000, 0));
  auto* memory = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x10000000, 0, 0x1000, 0));
  ASSERT_NE(fuses, nullptr);
  ASSERT_NE(memory, nullptr);
  struct Case {
    const char* what;
    HANDLE object;
    std::function<void()> hand_on;
  };
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"HAND_ON_TEST_MUTEX");
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"HAND_ON_TEST_EVENT");
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(event, nullptr);
  const Case cases[] = {{"mutex", mutex, [&] { ReleaseMutex(mutex); }},
                        {"event", event, [&] { SetEvent(event); }}};
  for (const Case& c : cases) {
    sim::board::ClearRecords();
    const int child = kestra_test::StartChild([&] {
      EXPECT_EQ(WaitForSingleObject(c.object, INFINITE), WAIT_OBJECT_0);
      RegWrite32(memory, 2);
    });
    for (int i = 0; i < 1000; ++i) RegRead32(fuses + 0x40);
    RegWrite32(fuses + 0x40, 1);
    c.hand_on();
    ASSERT_EQ(kestra_test::WaitChild(child), 0);
    std::vector<DWORD> writes;
    for (const auto& r : sim::board::RegisterAccesses()) {
      if (r.kind == sim::board::AccessKind::kWrite) writes.push_back(r.value);
    }
    EXPECT_EQ(writes, (std::vector<DWORD>{1, 2})) << c.what;
  }
  CloseHandle(event);
  CloseHandle(mutex);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(memory), 0x1000);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(fuses), 0x1000);
}

// Compare-exchanges of one register word from two processes are atomic as a
// whole, the model's work included: each process flips a bit of its own an
// odd number of times, and no flip of either is lost.
TEST_F(SharedBoardTest, CompareExchangesOfTwoProcessesOnOneRegisterLoseNothing) {
  auto* gpio1 = static_cast<volatile DWORD*>(OEM_MmMapIoSpace(0x0209C000, 0, 0x4000, 0));
  ASSERT_NE(gpio1, nullptr);
  volatile DWORD* dr = gpio1;
  RegWrite32(gpio1 + 1, 0x3);  // GDIR: lines 0 and 1 are outputs
  RegWrite32(dr, 0);
  auto flip = [dr](DWORD bit) {
    for (int i = 0; i < 200001; ++i) {
      DWORD old = RegRead32(dr);
      while (RegCompareExchange32(dr, old ^ bit, old) != old) old = RegRead32(dr);
    }
  };
  const int child = kestra_test::StartChild([&] { flip(2); });
  flip(1);
  ASSERT_EQ(kestra_test::WaitChild(child), 0);
  EXPECT_EQ(RegRead32(dr) & 3, 3u);
  OEM_MmUnmapIoSpace(const_cast<DWORD*>(gpio1), 0x4000);
}

// A process that dies holding the models' lock leaves it to the next.
TEST_F(SharedBoardTest, TheModelsLockOfAProcessThatDiedIsTakenOver) {
  ASSERT_EQ(kestra_test::RunInChild([] {
              sim::board::LockModels();
              ::_exit(0);
            }),
            0);
  sim::board::LockModels();
  sim::board::UnlockModels();
}

TEST_F(SharedBoardTest, AnInterruptSetsTheEventGivenToInterruptInitialize) {
  constexpr DWORD kSysintr = 0x80 + 37;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(OEM_InterruptInitialize(kSysintr, event, nullptr, 0), 1);
  OEM_SetInterruptEvent(kSysintr);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);

  // A source firing in another process reaches this driver; until it calls
  // InterruptDone the interrupt stays quiet, and a masked one never fires.
  EXPECT_EQ(kestra_test::RunInChild([] { EXPECT_TRUE(sim::board::RaiseInterrupt(kSysintr)); }), 0);
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  EXPECT_FALSE(sim::board::RaiseInterrupt(kSysintr));
  OEM_InterruptDone(kSysintr);
  OEM_InterruptMask(kSysintr, TRUE);
  EXPECT_FALSE(sim::board::RaiseInterrupt(kSysintr));
  OEM_InterruptMask(kSysintr, FALSE);
  EXPECT_TRUE(sim::board::RaiseInterrupt(kSysintr));
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  OEM_InterruptDisable(kSysintr);
  EXPECT_FALSE(sim::board::RaiseInterrupt(kSysintr));
  CloseHandle(event);
}

TEST_F(SharedBoardTest, ALevelSourceFiresWhileAssertedWheneverItsInterruptIsReady) {
  constexpr DWORD kFirst = 0x80 + 64, kSysintr = kFirst + 5;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  sim::board::SetInterruptLines(kFirst, 1u << 5);  // asserted before any driver
  ASSERT_EQ(OEM_InterruptInitialize(kSysintr, event, nullptr, 0), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "fires when initialised";
  OEM_InterruptDone(kSysintr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "still asserted after done";
  sim::board::SetInterruptLines(kFirst, 0);  // the driver cleared the source
  OEM_InterruptDone(kSysintr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  sim::board::SetInterruptLines(kFirst, 1u << 5);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "fires when it asserts";
  OEM_InterruptDisable(kSysintr);
  CloseHandle(event);
}

}  // namespace
