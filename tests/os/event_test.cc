// Events as the library meets them: named events shared with drivers of
// other processes ("BackLightLevelChangeEvent", "EventMaskTouch", ...) and
// the events a driver waits on for an interrupt.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/interrupts.h"
#include "support/child_process.h"
#include "sync_support.h"

namespace {

using kestra_test::RunInChild;
using kestra_test::StartChild;
using kestra_test::WaitChild;
using sync_test::Handle;
using sync_test::kLong;
using sync_test::SyncTest;
using sync_test::UntilWaiting;

using EventTest = SyncTest;

// Checks which waiters a set, pulse or reset lets go, what state the event is left in, and how
// events reach across processes. The table drives ResetKindsAndFunctions: a row creates an event,
// parks threads on it, applies one function and then polls with zero timeouts. The other tests
// share events by name, or pass a reference that sets an event without naming it. Where a blocked
// waiter matters, UntilWaiting must succeed before the signal, because an early set would leave
// the event set and an early pulse would leave nothing.
struct EventCase {
  const char* label;
  BOOL manual_reset;
  BOOL initial_state;
  DWORD function;           // EventModify's, 0 for none
  int waiters;              // threads already waiting when the function is applied
  int released;             // how many of them it lets go
  // The order matters because a successful wait consumes an auto-reset event: WAIT_OBJECT_0
  // followed by WAIT_TIMEOUT is the mark of auto reset, two WAIT_OBJECT_0 in a row that of manual
  // reset.
  std::vector<DWORD> then;  // WaitForSingleObject(.., 0) afterwards, in order
};

// In "auto pulse frees one", three threads wait, one returns WAIT_OBJECT_0 and two time out; the
// poll afterwards also times out, as a pulse leaves the event reset. With a manual event the same
// pulse frees every waiter.
const EventCase kEventCases[] = {
    {"manual set frees all and stays set",
     TRUE,
     FALSE,
     EVENT_SET,
     2,
     2,
     {WAIT_OBJECT_0, WAIT_OBJECT_0}},
    {"auto set frees one", FALSE, FALSE, EVENT_SET, 2, 1, {WAIT_TIMEOUT}},
    {"auto set with no waiter stays set for one",
     FALSE,
     FALSE,
     EVENT_SET,
     0,
     0,
     {WAIT_OBJECT_0, WAIT_TIMEOUT}},
    {"manual pulse frees all and leaves it reset", TRUE, FALSE, EVENT_PULSE, 2, 2, {WAIT_TIMEOUT}},
    {"auto pulse frees one", FALSE, FALSE, EVENT_PULSE, 3, 1, {WAIT_TIMEOUT}},
    {"pulse with no waiter leaves nothing", TRUE, FALSE, EVENT_PULSE, 0, 0, {WAIT_TIMEOUT}},
    {"auto pulse with no waiter leaves nothing", FALSE, FALSE, EVENT_PULSE, 0, 0, {WAIT_TIMEOUT}},
    {"manual initially set", TRUE, TRUE, 0, 0, 0, {WAIT_OBJECT_0, WAIT_OBJECT_0}},
    {"auto initially set", FALSE, TRUE, 0, 0, 0, {WAIT_OBJECT_0, WAIT_TIMEOUT}},
    {"reset clears a set event", TRUE, TRUE, EVENT_RESET, 0, 0, {WAIT_TIMEOUT}},
    {"pulse of a set manual event resets it", TRUE, TRUE, EVENT_PULSE, 0, 0, {WAIT_TIMEOUT}},
};

TEST_F(EventTest, ResetKindsAndFunctions) {
  // Waiters that are not let go time out after one real second.
  sim::board::SetTimeScale(10);
  for (const EventCase& c : kEventCases) {
    SCOPED_TRACE(c.label);
    // A new unnamed event for each row keeps state from one row out of the next.
    Handle e(CreateEventW(nullptr, c.manual_reset, c.initial_state, nullptr));
    ASSERT_NE(e, nullptr);
    // Several waiter threads may count at the same moment, hence the atomic. The threads use it by
    // reference, which holds because they are joined before it goes out of scope.
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < c.waiters; ++i) {
      waiters.emplace_back([&] {
        if (WaitForSingleObject(e, 10000) == WAIT_OBJECT_0) ++released;
      });
    }
    // A thread that began its wait after a pulse would miss it, and the released count would come
    // out too low.
    EXPECT_TRUE(UntilWaiting(e, static_cast<std::uint32_t>(c.waiters)));
    if (c.function != 0) {
      EXPECT_TRUE(EventModify(e, c.function));
    }
    // Joining first lets the waiters that were not freed run into their timeout, so the count is
    // final and no thread competes with the polls below for the event.
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(released, c.released);
    for (DWORD expected : c.then) {
      EXPECT_EQ(WaitForSingleObject(e, 0), expected);
    }
  }
}

TEST_F(EventTest, TheInlineCallsAreEventModify) {
  // Manual reset, so the waits do not change the state themselves: the timeout after ResetEvent
  // can only come from the reset.
  Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(PulseEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, OpeningANamedEventKeepsItsKindAndState) {
  Handle first(CreateEventW(nullptr, FALSE, TRUE, u"AnAppsOwnEvent"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asks for the opposite kind and state of the first call. Both requests are ignored, yet the
  // call returns a valid handle and reports the existing object only through GetLastError.
  Handle second(CreateEventW(nullptr, TRUE, FALSE, u"AnAppsOwnEvent"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(static_cast<HANDLE>(second), static_cast<HANDLE>(first));
  // Still set, and still auto-reset.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  // The wait through second used up the set state, and first sees that: two handles, one event.
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, AnEventSetInOneProcessWakesAWaiterInAnother) {
  // Created before the child starts, so that the child's create finds the name and reports
  // ERROR_ALREADY_EXISTS.
  Handle e(CreateEventW(nullptr, FALSE, FALSE, u"BackLightLevelChangeEvent"));
  const int child = StartChild([] {
    HANDLE c = CreateEventW(nullptr, FALSE, FALSE, u"BackLightLevelChangeEvent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(c, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);  // the wake took the auto reset
  });
  // Without this the set could come before the child's wait, and the test would pass without
  // waking anybody.
  ASSERT_TRUE(UntilWaiting(e, 1));
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, EventDataIsSharedAcrossProcesses) {
  Handle e(CreateEventW(nullptr, TRUE, FALSE, u"TurnBackLightOn"));
  EXPECT_EQ(GetEventData(e), 0u);
  // Zero is also a possible data value, so the last error is checked to show that the call
  // succeeded.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(SetEventData(e, 0x12345678));
  // The child has finished when RunInChild returns, so its 0xCAFE is in place for the read below.
  EXPECT_EQ(RunInChild([] {
              HANDLE c = CreateEventW(nullptr, TRUE, FALSE, u"TurnBackLightOn");
              EXPECT_EQ(GetEventData(c), 0x12345678u);
              EXPECT_TRUE(SetEventData(c, 0xCAFE));
            }),
            0);
  EXPECT_EQ(GetEventData(e), 0xCAFEu);
  // The data does not touch the state.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, AReferenceSetsTheEventFromAnotherProcess) {
  // The event has no name that the child could open, which leaves the reference as its way in.
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const sim::os::ObjectRef ref = sim::os::EventRef(e);
  ASSERT_NE(ref, 0u);
  // The child may signal before or after the parent starts to wait. Both work, since an auto-reset
  // event stays set until one wait takes it; that wait also leaves it reset for the second half.
  const int child = StartChild([&] { EXPECT_TRUE(sim::os::SignalEventRef(ref)); });
  EXPECT_EQ(WaitForSingleObject(e, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitChild(child), 0);
  // A waiter in another process is woken as well.
  const int waiter = StartChild([&] { EXPECT_EQ(WaitForSingleObject(e, kLong), WAIT_OBJECT_0); });
  ASSERT_TRUE(UntilWaiting(e, 1));
  EXPECT_TRUE(sim::os::SignalEventRef(ref));
  EXPECT_EQ(WaitChild(waiter), 0);
}

// The board's interrupt table holds the reference: an interrupt raised in
// one process sets the event a driver of another process waits on.
TEST_F(EventTest, AnInterruptRaisedInAnotherProcessSetsTheDriversEvent) {
  // Being constexpr, the number can be used in the child's lambda without a capture.
  constexpr std::uint32_t kSysintr = sim::board::kGpioSysintrBase + 19;
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_TRUE(sim::board::RegisterInterrupt(kSysintr, sim::os::EventRef(e)));
  EXPECT_EQ(RunInChild([] { EXPECT_TRUE(sim::board::RaiseInterrupt(kSysintr)); }), 0);
  // A zero timeout is enough: the child has raised the interrupt and ended by now.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  sim::board::DisableInterrupt(kSysintr);
}

TEST_F(EventTest, AReferenceEndsWithItsEvent) {
  // A valid handle of another kind of object gives no reference, and 0 stands for none.
  Handle m(CreateMutexW(nullptr, FALSE, nullptr));
  EXPECT_EQ(sim::os::EventRef(m), 0u);
  EXPECT_EQ(sim::os::EventRef(nullptr), 0u);
  EXPECT_FALSE(sim::os::SignalEventRef(0));
  // A plain HANDLE, because the test closes this event itself halfway through.
  HANDLE old_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const sim::os::ObjectRef old_ref = sim::os::EventRef(old_event);
  ASSERT_TRUE(CloseHandle(old_event));
  EXPECT_FALSE(sim::os::SignalEventRef(old_ref));
  // A new event in the freed place is not reached through the old reference.
  Handle renewed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(sim::os::SignalEventRef(old_ref));
  // The refused signal must not have set the new event either.
  EXPECT_EQ(WaitForSingleObject(renewed, 0), WAIT_TIMEOUT);
  EXPECT_NE(sim::os::EventRef(renewed), old_ref);
}

}  // namespace
