// What mutexes and events share: time-outs in the board's time, handles and
// their errors, and how long an object lives.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "os/sync_table.h"
#include "support/child_process.h"
#include "sync_support.h"

namespace {

using kestra_test::RunInChild;
using kestra_test::StartChild;
using kestra_test::WaitChild;
using sync_test::Handle;
using sync_test::kLong;
using sync_test::SyncTest;

using SyncObjectsTest = SyncTest;

// A mutex another thread holds, and an event nobody sets.
struct Blocked {
  const char* label;
  // Selects the create call in the test and whether the helper thread takes the object first.
  bool mutex;
};
const Blocked kBlocked[] = {{"mutex held by another thread", true}, {"event never set", false}};

TEST_F(SyncObjectsTest, TimeOutsPassInSimulatedTime) {
  sim::board::SetTimeScale(1000);
  for (const Blocked& b : kBlocked) {
    SCOPED_TRACE(b.label);
    Handle object(b.mutex ? CreateMutexW(nullptr, FALSE, nullptr)
                          : CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The two promises order the threads: taken says the mutex is owned before this thread tries
    // it, and done keeps the owner alive. A thread that ended while owning the mutex would abandon
    // it, and the wait would no longer time out.
    std::promise<void> taken;
    std::promise<void> done;
    std::thread holder([&] {
      // For the event case the thread only takes part in the handshake, so both kinds run through
      // the same steps.
      if (b.mutex) {
        EXPECT_EQ(WaitForSingleObject(object, 0), WAIT_OBJECT_0);
      }
      taken.set_value();
      done.get_future().wait();
    });
    taken.get_future().wait();
    // A zero time-out only polls, so this shows the object is unavailable before the timed wait is
    // measured.
    EXPECT_EQ(WaitForSingleObject(object, 0), WAIT_TIMEOUT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(object, 10000), WAIT_TIMEOUT);
    const auto real = std::chrono::steady_clock::now() - start;
    // Ten simulated seconds are ten real milliseconds at this scale.
    EXPECT_GE(real, std::chrono::milliseconds(10));
    // An unscaled wait would last ten real seconds. Five tells the two apart and still leaves a
    // slow machine plenty of room.
    EXPECT_LT(real, std::chrono::seconds(5));
    // Must come before the join, because the holder blocks on this promise.
    done.set_value();
    holder.join();
  }
}

TEST_F(SyncObjectsTest, AnInfiniteWaitEndsWhenTheObjectIsSignalled) {
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Created owned by this thread, so the waiter blocks on it until the release below, which only
  // the owner can make.
  Handle m(CreateMutexW(nullptr, TRUE, nullptr));
  std::thread waiter([&] {
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  });
  // Signalling earlier would let the waiter find the event already set and return without
  // blocking, and the wake-up would go untested.
  EXPECT_TRUE(sync_test::UntilWaiting(e, 1));
  EXPECT_TRUE(SetEvent(e));
  // The waiter gets here only after its event wait has returned, so this also confirms that
  // SetEvent woke it.
  EXPECT_TRUE(sync_test::UntilWaiting(m, 1));
  EXPECT_TRUE(ReleaseMutex(m));
  waiter.join();
}

TEST_F(SyncObjectsTest, CallsOnTheWrongHandleFail) {
  Handle m(CreateMutexW(nullptr, FALSE, nullptr));
  Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Created signalled, so a wait that still reached the object after the close would succeed
  // instead of failing.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // An open handle of a kind that cannot be waited on: the error must depend on the kind of
  // object, not just on whether the handle is open.
  HANDLE device = CreateFileW(u"OEM1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);

  // The cast gives the list a single element type; a bare nullptr would stop its deduction.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, closed, device}) {
    // Cleared in each round, or the error left by the previous handle would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  struct Call {
    const char* label;
    // A plain function pointer; the two-argument calls fit it through lambdas that capture
    // nothing.
    BOOL (*call)(HANDLE);
    HANDLE handle;
  };
  const Call calls[] = {
      {"EventModify on a mutex", [](HANDLE h) { return EventModify(h, EVENT_SET); }, m},
      {"SetEventData on a mutex", [](HANDLE h) { return SetEventData(h, 1); }, m},
      {"ReleaseMutex on an event", ReleaseMutex, e},
      {"SetEvent on a closed event", SetEvent, closed},
      {"ReleaseMutex on a device", ReleaseMutex, device},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    SetLastError(0);
    EXPECT_FALSE(c.call(c.handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetLastError(0);
  // Zero could also be stored data, so the last error is what marks the failure.
  EXPECT_EQ(GetEventData(m), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(EventModify(e, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(EventModify(e, 4));
  // The event was created unsignalled, so the time-out shows that neither rejected operation set
  // it.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(device);
}

TEST_F(SyncObjectsTest, ANameHoldsOneKindAndFitsMaxPath) {
  // Kept open so the name stays taken while a mutex asks for it; the reverse order follows with a
  // second name.
  Handle e(CreateEventW(nullptr, FALSE, FALSE, u"ALLOWREGISTRYWRITE"));
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"ALLOWREGISTRYWRITE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  Handle m(CreateMutexW(nullptr, FALSE, u"TTL_MUTEX"));
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"TTL_MUTEX"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // 259 characters and the terminator fill MAX_PATH, which is 260.
  const std::u16string longest(259, u'n');
  Handle fits(CreateEventW(nullptr, FALSE, FALSE, longest.c_str()));
  EXPECT_NE(fits, nullptr);
  // The last failure left an error and nothing here clears it, so a successful create must itself
  // reset the last error.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Handle same(CreateEventW(nullptr, FALSE, FALSE, longest.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, (longest + u"n").c_str()), nullptr);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  // A longer name is not cut down to an existing one either.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, (longest + u"n").c_str()), nullptr);
}

TEST_F(SyncObjectsTest, ANamedObjectEndsWithItsLastHandle) {
  HANDLE a = CreateEventW(nullptr, TRUE, TRUE, u"REGISTRYWRITEEND");
  HANDLE b = CreateEventW(nullptr, TRUE, TRUE, u"REGISTRYWRITEEND");
  ASSERT_TRUE(CloseHandle(a));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // b keeps it
  ASSERT_TRUE(CloseHandle(b));
  EXPECT_FALSE(CloseHandle(b));
  // Asks for the opposite initial state: had the old signalled event survived, the wait below
  // would succeed.
  Handle renewed(CreateEventW(nullptr, TRUE, FALSE, u"REGISTRYWRITEEND"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(renewed, 0), WAIT_TIMEOUT);
}

TEST_F(SyncObjectsTest, AnotherLiveProcessKeepsANamedObjectAndADeadOneDoesNot) {
  // Both unnamed events are created before the child starts, so that it can use the same handles.
  Handle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const int child = StartChild([&] {
    // Signalled here, while the parent asks for unsignalled: the parent's successful wait proves
    // it opened this object and did not make its own.
    CreateEventW(nullptr, TRUE, TRUE, u"EventBacklightEnable");  // never closed
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(go, kLong), WAIT_OBJECT_0);
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  {
    Handle opened(CreateEventW(nullptr, TRUE, FALSE, u"EventBacklightEnable"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  }
  // The child still holds it after this process closed its handle.
  {
    Handle opened(CreateEventW(nullptr, TRUE, FALSE, u"EventBacklightEnable"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  }
  SetEvent(go);
  // Failed expectations in the child show up here as a non-zero result.
  ASSERT_EQ(WaitChild(child), 0);
  // The child ended without closing its handle: the name is free again.
  Handle renewed(CreateEventW(nullptr, TRUE, FALSE, u"EventBacklightEnable"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(renewed, 0), WAIT_TIMEOUT);
}

TEST_F(SyncObjectsTest, AnInheritedHandleKeepsTheObjectForTheChild) {
  // A raw handle, because the parent closes it midway while the child goes on using it.
  HANDLE shared = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Handle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle closed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const int child = StartChild([&] {
    // The value is read back after the parent's close, to show that the object kept its state.
    EXPECT_TRUE(SetEventData(shared, 7));
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(closed, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(GetEventData(shared), 7u);
    EXPECT_TRUE(SetEvent(shared));
    EXPECT_EQ(WaitForSingleObject(shared, 0), WAIT_OBJECT_0);
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  // Closed only once the child has used the handle, and before the child is told to go on.
  ASSERT_TRUE(CloseHandle(shared));
  SetEvent(closed);
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(SyncObjectsTest, AFullTableRefusesNewObjectsUntilOneIsClosed) {
  // Made before the table fills, so that there is an existing object to open when no place is
  // left.
  Handle named(CreateEventW(nullptr, FALSE, FALSE, u"BackLightLevelChangeEvent"));
  std::vector<HANDLE> handles;
  // The bound only stops a table that never fills; reaching it fails the size check below.
  for (int i = 0; i < 100000; ++i) {
    HANDLE h = (i % 2) != 0 ? CreateMutexW(nullptr, FALSE, nullptr)
                            : CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (h == nullptr) break;
    handles.push_back(h);
  }
  ASSERT_FALSE(handles.empty());
  ASSERT_LT(handles.size(), 100000u);
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"AnAppsOwnEvent"), nullptr);
  // Opening an existing object takes no new place.
  Handle opened(CreateEventW(nullptr, FALSE, FALSE, u"BackLightLevelChangeEvent"));
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CloseHandle(handles.back()));
  // Dropped so the final loop does not close it again, when its value might already belong to the
  // new event.
  handles.pop_back();
  Handle fresh(CreateEventW(nullptr, FALSE, FALSE, u"AnAppsOwnEvent"));
  EXPECT_NE(fresh, nullptr);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(SyncObjectsTest, AMutexClosedByItsOwnerStaysUntilTheOwnerEnds) {
  // The owner closes its only handle while it owns the mutex: the name goes
  // with the handle, and the next mutex of that name is a new one.
  std::thread([] {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"TEMPERATURE");
    // Closed without a release, so the thread still owns the mutex when it ends.
    ASSERT_TRUE(CloseHandle(m));
    Handle renewed(CreateMutexW(nullptr, FALSE, u"TEMPERATURE"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  }).join();
  Handle m(CreateMutexW(nullptr, FALSE, u"TEMPERATURE"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A plain success, not an abandoned result: the earlier owner's end leaves no trace on this
  // mutex.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
}

// The table of named objects as an earlier boot of the host left it: none of
// its objects can belong to a running process, whatever it says, and the
// first process to use it lays it anew, once. A table of this boot whose lock
// names a thread that never was is refused.
TEST(SyncTableBootTest, ATableOfAnEarlierBootIsLaidAnewByTheFirstProcessToUseIt) {
  using sim::os::sync::Area;
  const struct {
    const char* label;
    bool earlier_boot;
    bool stray_lock;  // the table's lock word names a thread that never was
    bool cut_short;
    const char* refusal;  // empty: the board is used
  } cases[] = {
      {"of an earlier boot", true, false, false, ""},
      {"of an earlier boot, its lock held by a thread that never was", true, true, false, ""},
      {"of an earlier boot, cut short", true, false, true, ""},
      {"of this boot, its lock held by a thread that never was", false, true, false,
       "sync.area is damaged (table lock)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = kestra_test::TempDirectory("boot");
    // Made and used by a process of its own: this one never maps the table,
    // so that each process below meets it as a new process does.
    auto make = [&] {
      std::string error;
      ASSERT_TRUE(sim::board::Create(dir, {}, "", &error)) << error;
      HANDLE held = CreateEventW(nullptr, TRUE, TRUE, u"HeldSinceTheLastBoot");
      ASSERT_NE(held, nullptr);
      EXPECT_TRUE(sim::os::HoldForSystemImage(held));
    };
    ASSERT_EQ(RunInChild(make), 0);
    const std::string table = dir + "/sync.area";
    {
      std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
      if (c.earlier_boot) {
        char boot_id[sizeof Area::boot_id] = {};
        std::strcpy(boot_id, "00000000-0000-4000-8000-000000000000\n");
        f.seekp(offsetof(Area, boot_id));
        f.write(boot_id, sizeof boot_id);
      }
      if (c.stray_lock) {
        const std::uint32_t word = 0x3FFFFFF0;
        f.seekp(offsetof(Area, lock));
        f.write(reinterpret_cast<const char*>(&word), sizeof word);
      }
      ASSERT_TRUE(f.good());
    }
    if (c.cut_short) {
      std::filesystem::resize_file(table, std::filesystem::file_size(table) / 2);
    }
    for (int process = 0; process < 2; ++process) {
      auto use = [&] {
        std::string error;
        const bool attached = sim::board::Attach(dir, &error);
        if (*c.refusal != 0) {
          EXPECT_FALSE(attached);
          EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
          return;
        }
        ASSERT_TRUE(attached) << error;
        Handle held(CreateEventW(nullptr, TRUE, FALSE, u"HeldSinceTheLastBoot"));
        ASSERT_NE(held, nullptr);
        if (process == 0) {
          // Laid anew: the earlier boot's event is gone.
          EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
          EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_TIMEOUT);
          EXPECT_TRUE(SetEvent(held));
          EXPECT_TRUE(sim::os::HoldForSystemImage(held));
        } else {
          // Not laid again: the first process's event is there.
          EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
          EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
        }
      };
      EXPECT_EQ(RunInChild(use), 0) << "process " << process;
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
