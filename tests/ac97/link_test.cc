// Bringing the link up and down, the link lock within and across processes,
// the audio-multiplexer set-up and a codec that was never reset.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "ac97_fixture.h"
#include "board/memory_map.h"
#include "platform/coredll.h"
#include "support/child_process.h"

extern "C" DWORD WINAPI SPinGpioInit(DWORD pin, DWORD output, DWORD value);

namespace {

using kestra_test::Ac97Test;
using kestra_test::Commands;
using kestra_test::RunInChild;
using kestra_test::StartChild;
using kestra_test::WaitChild;
using sim::board::AccessKind;
using sim::board::RegisterAccesses;

bool TouchedSsi() {
  for (const auto& a : RegisterAccesses()) {
    if (a.physical - kestra_test::kSsi1 < 0x5C) return true;
  }
  return false;
}

TEST_F(Ac97Test, OnlyTheFirstAllocationBringsTheLinkUpAndTheLastFreeTakesItDown) {
  // The fixture's AC97_Init holds the first allocation.
  EXPECT_EQ(AC97_Alloc(), 0u);
  EXPECT_EQ(AC97_Free(), 1u);
  WORD value = 0;
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u) << "one user is left";
  EXPECT_EQ(AC97_Free(), 1u);

  sim::board::ClearRecords();
  EXPECT_EQ(Ac97Lock(), 0u);
  EXPECT_EQ(RawAC97Read(0x7C, &value), 0u);
  EXPECT_EQ(RawAC97Write(0x02, 0), 0u);
  EXPECT_EQ(ReadAC97(0x7C, &value), 0u);
  EXPECT_FALSE(TouchedSsi()) << "a link that is down touches no register";

  // More frees than allocations do not leave the count below zero: the next
  // allocation brings the link up again and its free takes it down.
  EXPECT_EQ(AC97_Free(), 1u);
  EXPECT_EQ(AC97_Alloc(), 1u);
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u);
  EXPECT_EQ(AC97_Free(), 1u);
  EXPECT_EQ(ReadAC97(0x7C, &value), 0u);
  EXPECT_EQ(AC97_Alloc(), 1u);  // for the fixture's free
}

TEST_F(Ac97Test, LockModeSwitchesLockingOffThroughTheCallOrTheDataWord) {
  EXPECT_EQ(DoNotLock, 0u);
  EXPECT_EQ(set_lockmode(1), 0u);
  EXPECT_EQ(DoNotLock, 1u);
  EXPECT_EQ(set_lockmode(7), 1u);
  DoNotLock = 0;
  EXPECT_EQ(set_lockmode(0), 0u);

  // Another process holds the link mutex: with locking off nothing waits
  // for it and nothing releases it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
  ASSERT_NE(mutex, nullptr);
  const int child = StartChild([] {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ::usleep(300000);
    ReleaseMutex(m);
  });
  ::usleep(50000);
  DoNotLock = 1;
  EXPECT_EQ(Ac97Lock(), 1u);
  WORD value = 0;
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u);
  EXPECT_EQ(value, 0x574D);
  EXPECT_EQ(WriteAC97(0x04, 0x0808, 0), 1u);
  EXPECT_EQ(Ac97Unlock(), 1u);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT) << "the other still holds it";
  DoNotLock = 0;
  EXPECT_EQ(WaitChild(child), 0);

  // This thread holds the lock when locking goes off: the locked operations
  // and the unlock leave its hold in place.
  ASSERT_EQ(Ac97Lock(), 1u);
  DoNotLock = 1;
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u);
  EXPECT_EQ(WriteAC97(0x04, 0x0808, 0), 1u);
  EXPECT_EQ(Ac97Unlock(), 1u);
  DoNotLock = 0;
  EXPECT_EQ(RunInChild([] {
              HANDLE m = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
              EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT) << "still held";
              CloseHandle(m);
            }),
            0);
  EXPECT_EQ(Ac97Unlock(), 1u);
  CloseHandle(mutex);
}

// Words shared between the test and its child.
struct Shared {
  std::atomic<int> child_holds;
  std::atomic<int> parent_released;
  std::atomic<int> child_may_go;
};

class LinkLockTest : public Ac97Test {
 protected:
  kestra_test::SharedWithChildren<Shared> shared_;
};

// A second process brings its own link up (its own user count and mutex
// handle) and waits for the first one's hold, in slices, however long.
TEST_F(LinkLockTest, AHoldInOneProcessHoldsOffAnotherProcessUntilReleased) {
  ASSERT_EQ(Ac97Lock(), 1u);
  WORD value = 0;
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u) << "a locked read inside the caller's hold";
  const int child = StartChild([this] {
    AC97_Free();
    EXPECT_EQ(AC97_Alloc(), 1u);
    sim::board::SetTimeScale(2000);  // several five-second slices pass
    WORD v = 0;
    EXPECT_EQ(ReadAC97(0x7E, &v), 1u);
    EXPECT_EQ(shared_->parent_released.load(), 1) << "read while the other held the lock";
    EXPECT_EQ(v, 0x4C12);
    AC97_Free();
  });
  ::usleep(200000);
  // The locked read released only its own hold: the mutex is still ours.
  EXPECT_EQ(RunInChild([] {
              HANDLE m = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
              EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
              CloseHandle(m);
            }),
            0);
  shared_->parent_released = 1;
  EXPECT_EQ(Ac97Unlock(), 1u);
  EXPECT_EQ(WaitChild(child), 0);
  sim::board::SetTimeScale(1);
}

TEST_F(LinkLockTest, AHolderThatDiesLeavesTheLockToTheNextCaller) {
  const int child = StartChild([this] {
    AC97_Free();
    ASSERT_EQ(AC97_Alloc(), 1u);
    ASSERT_EQ(Ac97Lock(), 1u);
    shared_->child_holds = 1;
    kestra_test::WaitFor(shared_->child_may_go);
    ::_exit(0);  // ends holding the lock
  });
  kestra_test::WaitFor(shared_->child_holds);
  shared_->child_may_go = 1;
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(Ac97Lock(), 1u);
  WORD value = 0;
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u);
  EXPECT_EQ(Ac97Unlock(), 1u);
  // Released properly now: another process gets it at once.
  EXPECT_EQ(RunInChild([] {
              HANDLE m = CreateMutexW(nullptr, FALSE, u"ACLINK_CONTROL");
              EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
              ReleaseMutex(m);
              CloseHandle(m);
            }),
            0);
}

// The multiplexer set-up of each variant, and the codec on its port
// answering once the cold reset has been made.
class VariantTest : public Ac97Test, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  sim::board::BoardConfig Config() const override { return {GetParam(), 2}; }
};

TEST_P(VariantTest, JoinsSsi1ToTheCodecsPortAndTheCodecAnswers) {
  const bool solo_x = GetParam() == 0x6D783678;
  EXPECT_EQ(AC97GpioConfigure(0, 0), 1u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
  for (const auto& a : RegisterAccesses()) {
    if (a.kind == AccessKind::kWrite && a.physical - kestra_test::kAudmux < 0x40) {
      writes.push_back({a.physical - kestra_test::kAudmux, a.value});
    }
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected =
      solo_x ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x24, 0},
                                                                    {0x00, 0x65000800},
                                                                    {0x20, 0x80000800},
                                                                    {0x04, 0x8000}}
             : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                   {0x14, 0}, {0x00, 0x54800800}, {0x10, 0x80000800}, {0x04, 0x4000}};
  EXPECT_EQ(writes, expected);
  EXPECT_TRUE(sim::board::CodecRunning());
  WORD value = 0;
  EXPECT_EQ(ReadAC97(0x7E, &value), 1u);
  EXPECT_EQ(value, 0x4C12);
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantTest,
                         ::testing::Values(0x6D783675u, 0x6D783671u, 0x6D783678u));

TEST_F(Ac97Test, AMultiplexerThatCannotBeMappedIsLeftAsItWas) {
  sim::board::RefuseMapping("AUDMUX", true);
  EXPECT_EQ(AC97GpioConfigure(0, 0), 1u);
  sim::board::RefuseMapping("AUDMUX", false);
  for (const auto& a : RegisterAccesses()) EXPECT_NE(a.physical & ~0x3FFFu, kestra_test::kAudmux);
}

// Without the cold reset the codec drives no bit clock: nothing goes out.
class NeverResetTest : public kestra_test::FreshBoard {};

TEST_F(NeverResetTest, ACodecNeverResetDoesNotAnswer) {
  ASSERT_EQ(AC97_Alloc(), 1u);
  EXPECT_EQ(AC97GpioConfigure(0, 0), 1u);
  EXPECT_FALSE(sim::board::CodecRunning());
  WORD value = 0x5555;
  EXPECT_EQ(ReadAC97(0x7C, &value), 0u);
  EXPECT_EQ(value, 0x5555);
  EXPECT_EQ(WriteAC97(0x02, 0x0101, 0), 0u);
  // Three tries of five attempts; a write is sent twice per try.
  EXPECT_EQ(kestra_test::CountCommands(false, 0x7C), 15);
  EXPECT_EQ(kestra_test::CountCommands(true, 0x02), 6);
  // The cold reset brings it up.
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(Ac97ColdReset(), 1u);
  sim::board::SetTimeScale(1);
  EXPECT_EQ(ReadAC97(0x7C, &value), 1u);
  EXPECT_EQ(value, 0x574D);
  AC97_Free();
}

// The codec leaves reset at the rise of its reset line only with the link's
// sync (pin 206) and data-out (pin 207) low; either line high then puts the
// chip into a test mode without a bit clock, until a proper cold reset.
TEST_F(NeverResetTest, TheCodecLeavesResetOnlyWithSyncAndDataOutLow) {
  struct Case {
    DWORD sync;
    DWORD data_out;
    bool runs;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}}) {
    SCOPED_TRACE(testing::Message() << "sync " << c.sync << ", data-out " << c.data_out);
    SPinGpioInit(205, 1, 0);
    SPinGpioInit(206, 1, c.sync);
    SPinGpioInit(207, 1, c.data_out);
    Sleep(1);
    SPinGpioInit(205, 1, 1);
    EXPECT_EQ(sim::board::CodecRunning(), c.runs);
    EXPECT_EQ(sim::board::CodecRegister(0x7C), c.runs ? 0x574D : 0);
  }
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(Ac97ColdReset(), 1u);
  sim::board::SetTimeScale(1);
  EXPECT_TRUE(sim::board::CodecRunning());
}

// The identifier is fixed, and the scale factors are read from the registry
// once per process, by the first GetCodecID: a later change of the registry
// reaches only processes started afterwards (see tool_test.cc).
TEST_F(Ac97Test, TheCodecIdentifierIsFixedAndTheRegistryReadOnce) {
  EXPECT_EQ(GetCodecID(), 0x574D4C12u);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, nullptr, 0, 0,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD factor = 0x00640800;
  ASSERT_EQ(RegSetValueExW(key, u"scaleADC0", 0, 4, reinterpret_cast<const BYTE*>(&factor),
                           sizeof factor),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(GetCodecID(), 0x574D4C12u);
  EXPECT_EQ(GetCodecScale(16), 0u);
  sim::board::SetAuxInput(0, 2048);
  EXPECT_EQ(ADC_Read(0), 2048u);
  for (DWORD code : {0u, 4u, 8u, 12u, 5u, 0x1003u}) EXPECT_EQ(GetCodecScale(code), 0u) << code;
}

}  // namespace
