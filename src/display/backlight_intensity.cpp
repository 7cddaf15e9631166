// Brightness in percent: setting it through the driver (and, on request,
// in the user's registry), reading it back, and the calls that take "off"
// and "full" as special values.
#include "display/backlight.h"
#include "exports/export.h"
#include "platform/coredll.h"

namespace kestra {
namespace {

constexpr WCHAR kDevice[] = u"BKL1:";
constexpr WCHAR kUserKey[] = u"ControlPanel\\BackLight";
constexpr WCHAR kLevelChanged[] = u"BackLightLevelChangeEvent";
constexpr DWORD kNoReading = 0xFFFFFFFF;
constexpr DWORD kAbsentAcLevel = 100;

constexpr DWORD kOff = 0x80000000;
constexpr DWORD kFull = 0x80000001;

// Widened so that no percent overflows on the way to the driver's level; a
// percent outside 0..100 gives a level outside 0..255, passed on as it is
// (held at the ends of the 32-bit range for percents beyond +-842 million).
LONG LevelOf(LONG percent) {
  constexpr LONGLONG kLargest = 0x7FFFFFFF;
  const LONGLONG level = static_cast<LONGLONG>(percent) * 255 / 100;
  if (level > kLargest) return static_cast<LONG>(kLargest);
  if (level < -kLargest - 1) return static_cast<LONG>(-kLargest - 1);
  return static_cast<LONG>(level);
}

// In 32 bits, as the driver's levels (0 to 255) need.
DWORD PercentOf(DWORD level) {
  return level * 100u / 255u;
}

bool ReadSettings(HANDLE device, BacklightSettings* settings) {
  DWORD returned = 0;
  return DeviceIoControl(device, kBacklightGetSettings, nullptr, 0, settings, sizeof *settings,
                         &returned, nullptr) != FALSE;
}

bool QueryDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD size = sizeof *value;
  return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
         ERROR_SUCCESS;
}

void SetDword(HKEY key, LPCWSTR name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The driver's present level in percent, or kNoReading; the level set in its
// place when level is not null.
DWORD ExchangeLevel(const LONG* level) {
  const HANDLE device = OpenBacklight();
  if (device == INVALID_HANDLE_VALUE) return kNoReading;
  DWORD result = kNoReading;
  BacklightSettings settings{};
  if (ReadSettings(device, &settings)) {
    result = PercentOf(settings.level);
    if (level != nullptr) {
      settings.level = static_cast<DWORD>(*level);
      settings.levelAgain = static_cast<DWORD>(*level);
      DWORD returned = 0;
      DeviceIoControl(device, kBacklightSetSettings, &settings, sizeof settings, nullptr, 0,
                      &returned, nullptr);
    }
  }
  CloseHandle(device);
  return result;
}

// The stored brightness that a storing set reports as the previous one,
// then the new setting in the user's key. False when the key does not open.
bool StoreSetting(LONG percent, LONG level, DWORD* previous) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, 0, &key) != ERROR_SUCCESS) return false;
  DWORD brightness = 0;
  if (QueryDword(key, u"Brightness", &brightness)) {
    *previous = brightness;
  } else {
    DWORD ac_level = kAbsentAcLevel;
    QueryDword(key, u"ACBacklightLevel", &ac_level);
    *previous = static_cast<DWORD>(static_cast<LONGLONG>(static_cast<LONG>(ac_level)) * 100 / 255);
  }
  SetDword(key, u"BattBacklightLevel", static_cast<DWORD>(level));
  SetDword(key, u"ACBacklightLevel", static_cast<DWORD>(level));
  SetDword(key, u"Brightness", static_cast<DWORD>(percent));
  RegCloseKey(key);
  return true;
}

}  // namespace

HANDLE OpenBacklight() {
  return CreateFileW(kDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}

}  // namespace kestra

using namespace kestra;

KESTRA_API DWORD WINAPI SetBacklightIntensity(LONG percent, DWORD store) {
  const LONG level = LevelOf(percent);
  DWORD result = ExchangeLevel(&level);
  if (result == kNoReading) result = 0;
  if (store != 0) StoreSetting(percent, level, &result);
  // Listeners hear of the change whether or not the driver or the registry
  // could be reached.
  const HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, kLevelChanged);
  if (changed != nullptr) {
    SetEvent(changed);
    CloseHandle(changed);
  }
  return result;
}

KESTRA_API DWORD WINAPI GetBacklightIntensity() {
  return ExchangeLevel(nullptr);
}

KESTRA_API DWORD WINAPI SetBackLight(DWORD value) {
  LONG percent = static_cast<LONG>(value);
  if (value == kOff) {
    percent = 0;
  } else if (value == kFull || percent > 100) {
    percent = 100;
  }
  return SetBacklightIntensity(percent, 0);
}
