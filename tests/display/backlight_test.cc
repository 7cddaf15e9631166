// The backlight exports as the driver "BKL1:", the registry and the
// driver's event listeners see them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "board/backlight_driver.h"
#include "board/faults.h"
#include "board/power_supply.h"
#include "board/trace.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"

extern "C" {
// These prototypes are written out by hand, and C linkage leaves parameter types out of the symbol
// on most targets. A signature that drifts from the library's definition can therefore still link,
// and would only show up as wrong values at run time.
DWORD WINAPI SetBacklightIntensity(LONG percent, DWORD store);
DWORD WINAPI GetBacklightIntensity();
DWORD WINAPI SetBackLight(DWORD value);
// The caller puts the size of its buffer in bytes into the first DWORD. The result is the number
// of bytes used, or 0 when the call is refused.
DWORD WINAPI GetBacklightStatus(LPVOID status);
BOOL WINAPI Trigger_Backlight();
BOOL WINAPI EnableBacklight();
DWORD WINAPI GetBacklightState();
DWORD WINAPI SetContrastIntensity(DWORD value);
DWORD WINAPI GetContrastIntensity();
DWORD WINAPI SetContrast(DWORD value);
}

namespace kestra_test {
namespace {

namespace board = sim::board;
// Serves both as the library's "no value" result and as the marker User() gives for a value that
// is not there, so a stored 0xFFFFFFFF could not be told from an absent one.
constexpr DWORD kUnknown = 0xFFFFFFFF;

// Each test prepares the driver's settings and the registry, calls an export, then reads back
// three places: the driver's settings or the requests sent to it, the user's stored values, and
// the events that listeners would have heard.
class BacklightTest : public FreshBoard {
 protected:
  void SetUp() override {
    FreshBoard::SetUp();
    // Cleared after the base set-up, so that Heard() counts just the events the test itself
    // causes.
    board::ClearPowerEvents();
  }
  // Creates the key when it is missing, so calling this is enough to change what a storing set
  // does. The caller closes the handle.
  static HKEY Key(HKEY root, LPCWSTR path) {
    HKEY key = nullptr;
    DWORD d = 0;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key, &d), ERROR_SUCCESS);
    return key;
  }
  static void Set(HKEY root, LPCWSTR path, LPCWSTR name, DWORD value) {
    HKEY key = Key(root, path);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  // A user value, or kUnknown.
  static DWORD User(LPCWSTR name) {
    // Opened, not created: looking for a value must not bring the key into being, because the
    // tests tell a missing key from a missing value.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\BackLight", 0, 0, &key) != ERROR_SUCCESS) {
      return kUnknown;
    }
    // Stays kUnknown when the query finds no such value.
    DWORD v = kUnknown;
    DWORD size = sizeof v;
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
  // Gives the external and battery levels the same value, with timeouts of 60 and 30.
  static void Driver(DWORD level) { board::SetBacklight({level, 60, level, 30}); }
  // Keeps sets and pulses and drops every other kind of power event, in the order they were
  // recorded.
  static std::vector<board::PowerEvent> Heard() {
    std::vector<board::PowerEvent> out;
    for (const auto& e : board::PowerEvents()) {
      if (e.kind == board::PowerEventKind::kEventSet ||
          e.kind == board::PowerEventKind::kEventPulse) {
        out.push_back(e);
      }
    }
    return out;
  }
};

// The result is the level before the call, as a percentage: 200 * 100 / 255 = 78. The new level is
// 50 * 255 / 100 = 127, and since both divisions round down, 50 percent comes back as 49. The
// distinct timeouts 77 and 88 would reveal swapped or overwritten fields.
TEST_F(BacklightTest, SetWritesTheLevelIntoFirstAndThirdFieldsAndSignals) {
  Driver(200);
  board::SetBacklight({200, 77, 200, 88});
  EXPECT_EQ(SetBacklightIntensity(50, 0), 200u * 100 / 255);
  const board::BacklightSettings s = board::Backlight();
  EXPECT_EQ(s.level, 127u);
  EXPECT_EQ(s.timeout, 77u) << "the second field goes back as it was read";
  EXPECT_EQ(s.battery_level, 127u);
  EXPECT_EQ(s.battery_timeout, 88u);
  EXPECT_EQ(User(u"Brightness"), kUnknown) << "not stored";
  const auto heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_STREQ(heard[0].name, "BackLightLevelChangeEvent");
  EXPECT_EQ(GetBacklightIntensity(), 49u) << "level 127 reads back as 49 percent";
  SetBacklightIntensity(100, 0);
  EXPECT_EQ(GetBacklightIntensity(), 100u);
}

TEST_F(BacklightTest, StoringSetReportsTheStoredBrightness) {
  // The key has to exist beforehand, since a storing set does not create it; here it starts out
  // empty.
  RegCloseKey(Key(HKEY_CURRENT_USER, u"ControlPanel\\BackLight"));
  // Nothing stored: an absent AC level counts as 100, which is 39 percent.
  EXPECT_EQ(SetBacklightIntensity(50, 1), 39u);
  EXPECT_EQ(User(u"BattBacklightLevel"), 127u);
  EXPECT_EQ(User(u"ACBacklightLevel"), 127u);
  EXPECT_EQ(User(u"Brightness"), 50u);
  // With a brightness stored, the result is that percentage itself, 50, and not the 49 that
  // converting level 127 would give.
  EXPECT_EQ(SetBacklightIntensity(80, 1), 50u);
  // Without a stored brightness the stored AC level is converted.
  HKEY key = Key(HKEY_CURRENT_USER, u"ControlPanel\\BackLight");
  RegDeleteValueW(key, u"Brightness");
  RegCloseKey(key);
  // The previous call stored 80 * 255 / 100 = 204 as the AC level, which converts back to exactly
  // 80.
  EXPECT_EQ(SetBacklightIntensity(10, 1), 204u * 100 / 255);
}

// The missing key affects only the stored values and the result, which falls back to 100; the
// driver still receives level 127.
TEST_F(BacklightTest, StoringSetWithoutTheUserKeyStoresNothing) {
  EXPECT_EQ(SetBacklightIntensity(50, 1), 100u);
  EXPECT_EQ(User(u"Brightness"), kUnknown);
  EXPECT_EQ(board::Backlight().level, 127u);
}

// The level record sent to the driver, for the special values and the
// values passed on as they are.
TEST_F(BacklightTest, SetBackLightMapsOffFullAndLargeValues) {
  struct Case {
    DWORD value;
    DWORD level_sent;
  };
  // The order matters to the last check: 50 is the last value the driver accepts, so its level 127
  // must still stand after the refused one. For -5 the product -1275 / 100 is cut towards zero to
  // -12, and 250 is capped at 255 instead of being scaled to 637.
  const Case kCases[] = {
      {0x80000000, 0}, {0x80000001, 255}, {250, 255},
      {100, 255},      {50, 127},         {static_cast<DWORD>(-5), static_cast<DWORD>(-12)},
  };
  for (const Case& c : kCases) {
    // Starts a new record for each case, so a request left from the one before cannot satisfy the
    // search.
    board::ClearRecords();
    SetBackLight(c.value);
    DWORD sent = 0;
    bool found = false;
    for (const auto& r : board::DeviceRequests()) {
      if (r.code == board::kBacklightSetSettings) {
        std::memcpy(&sent, r.input, sizeof sent);
        found = true;
      }
    }
    ASSERT_TRUE(found) << c.value;
    EXPECT_EQ(sent, c.level_sent) << c.value;
  }
  // The driver refuses a level beyond its 256 steps; the last one stays.
  EXPECT_EQ(board::Backlight().level, 127u);
}

// INT_MAX * 255 does not fit in 32 bits, so the level sent stops at the limits of LONG. Unlike
// SetBackLight, this export does not cap the level at 255.
TEST_F(BacklightTest, ExtremePercentsDoNotOverflow) {
  board::ClearRecords();
  SetBacklightIntensity(INT_MAX, 0);
  SetBacklightIntensity(INT_MIN, 0);
  std::vector<LONG> sent;
  for (const auto& r : board::DeviceRequests()) {
    if (r.code != board::kBacklightSetSettings) continue;
    LONG level = 0;
    std::memcpy(&level, r.input, sizeof level);
    sent.push_back(level);
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], INT_MAX);
  EXPECT_EQ(sent[1], INT_MIN);
}

TEST_F(BacklightTest, AbsentDriverGivesTheFailureResults) {
  board::SetFault(board::kFaultBacklightAbsent, true);
  EXPECT_EQ(GetBacklightIntensity(), kUnknown);
  EXPECT_EQ(SetBacklightIntensity(50, 0), 0u);
  EXPECT_EQ(Heard().size(), 1u) << "listeners hear of the change all the same";
  DWORD status[6] = {24};
  EXPECT_EQ(GetBacklightStatus(status), 24u);
  EXPECT_EQ(status[1], kUnknown);
}

// The level is a percentage of the stored range: (155 - 55) * 100 / (255 - 55) = 50. A size above
// 24 still fills and reports 24 bytes, while 0 and 2048 are refused.
TEST_F(BacklightTest, StatusFillsWhatTheCallersSizeHolds) {
  Set(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Brightness", 60);
  Set(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BrightnessOff", 5);
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MinBrightness", 55);
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MaxBrightness", 255);
  Driver(155);
  struct Case {
    DWORD size;
    DWORD result;
    int filled;  // fields after the size
  };
  for (const Case& c : {Case{24, 24, 5}, Case{20, 20, 4}, Case{4, 4, 0}, Case{100, 24, 5},
                        Case{2048, 0, 0}, Case{0, 0, 0}}) {
    // The 0xAA filler shows which fields were left alone: with size 20, fields 1 to 4 are written
    // and the fifth keeps it.
    DWORD s[6] = {c.size, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(GetBacklightStatus(s), c.result) << c.size;
    const DWORD full[6] = {c.size, 50, 60, 5, 55, 255};
    for (int i = 1; i < 6; ++i) {
      EXPECT_EQ(s[i], i <= c.filled ? full[i] : 0xAAu) << c.size << " field " << i;
    }
  }
  EXPECT_EQ(GetBacklightStatus(nullptr), 0u);
}

// Levels and ranges convert in 32 bits, wrapping as 32-bit arithmetic does
// for levels far beyond the driver's 255.
TEST_F(BacklightTest, PercentsAreComputedInThirtyTwoBits) {
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MinBrightness", 10);
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MaxBrightness", 265);
  struct Case {
    DWORD level;
    DWORD percent;  // of 255
    DWORD of_range;
  };
  // The range is 265 - 10 = 255, so level 137 gives 13700 / 255 = 53 and 12700 / 255 = 49.
  // 5000000000u is wider than 32 bits and needs the explicit modulo, while the other products wrap
  // by themselves. Level 5 lies below the minimum, and 5 - 10 wraps to 0xFFFFFFFB.
  for (const Case c : {Case{137, 53, 49},
                       Case{50000000, 5000000000u % 0x100000000u / 255, (49999990u * 100u) / 255u},
                       Case{5, 1, (0xFFFFFFFBu * 100u) / 255u}}) {
    SCOPED_TRACE(c.level);
    // Placed directly in the driver's settings, because a set request with a level above 255 would
    // be refused.
    Driver(c.level);
    EXPECT_EQ(GetBacklightIntensity(), c.percent);
    DWORD s[6] = {24};
    EXPECT_EQ(GetBacklightStatus(s), 24u);
    EXPECT_EQ(s[1], c.of_range);
  }
}

// An empty range (also when neither limit is stored) has no percentage.
TEST_F(BacklightTest, StatusOfAnEmptyRangeHasNoLevel) {
  DWORD s[6] = {24};
  EXPECT_EQ(GetBacklightStatus(s), 24u);
  const DWORD absent[6] = {24, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown};
  for (int i = 1; i < 6; ++i) EXPECT_EQ(s[i], absent[i]) << i;
  // Equal limits would make the divisor zero, so the level must come back as unknown even though
  // both limits are stored.
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MinBrightness", 80);
  Set(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MaxBrightness", 80);
  EXPECT_EQ(GetBacklightStatus(s), 24u);
  EXPECT_EQ(s[1], kUnknown);
}

TEST_F(BacklightTest, TriggerPulsesTwoThenOneAndEnableLeavesItsEventSet) {
  // The driver holds its enable event open, as a listener does; the
  // library opens the driver's event, so what it sees is the library's set
  // and that nothing resets it afterwards.
  HANDLE enable = CreateEventW(nullptr, TRUE, FALSE, u"EventBacklightEnable");
  EXPECT_NE(Trigger_Backlight(), FALSE);
  EXPECT_NE(EnableBacklight(), FALSE);
  const auto heard = Heard();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_STREQ(heard[0].name, "TurnBackLightOn");
  EXPECT_EQ(heard[0].kind, board::PowerEventKind::kEventPulse);
  EXPECT_EQ(heard[0].data, 2u);
  EXPECT_EQ(heard[1].kind, board::PowerEventKind::kEventPulse);
  EXPECT_EQ(heard[1].data, 1u);
  EXPECT_STREQ(heard[2].name, "EventBacklightEnable");
  EXPECT_EQ(heard[2].kind, board::PowerEventKind::kEventSet);
  // The event is manual-reset, so this wait does not clear it.
  EXPECT_EQ(WaitForSingleObject(enable, 0), WAIT_OBJECT_0) << "left set";
  // The turn-on event was pulsed, never left set for a listener to find.
  HANDLE on = CreateEventW(nullptr, TRUE, FALSE, u"TurnBackLightOn");
  EXPECT_NE(Trigger_Backlight(), FALSE);
  // A pulse releases only those already waiting and leaves the event unsignalled, so a later wait
  // finds nothing.
  EXPECT_EQ(WaitForSingleObject(on, 0), WAIT_TIMEOUT);
  CloseHandle(on);
  CloseHandle(enable);
}

TEST_F(BacklightTest, FixedAnswers) {
  EXPECT_EQ(GetBacklightState(), 0u);
  EXPECT_EQ(SetContrastIntensity(40), 0u);
  // The 40 just passed in is not kept; the answer stays the "no value" result.
  EXPECT_EQ(GetContrastIntensity(), 0xFFFFFFFFu);
  EXPECT_EQ(SetContrast(40), 0u);
}

}  // namespace
}  // namespace kestra_test
