// GetBacklightStatus: the driver's level as a percentage of its configured
// range, with the user's and the driver's stored settings.
#include "display/backlight.h"
#include "exports/export.h"
#include "platform/coredll.h"

namespace kestra {
namespace {

constexpr DWORD kUnknown = 0xFFFFFFFF;
constexpr DWORD kLargestRecord = 2048;  // sizes from this up are refused

void ReadValue(HKEY root, LPCWSTR key_name, LPCWSTR value_name, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, key_name, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD v = 0;
  DWORD size = sizeof v;
  if (RegQueryValueExW(key, value_name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) ==
      ERROR_SUCCESS) {
    *value = v;
  }
  RegCloseKey(key);
}

// The level in percent of the range, in 32 bits; unknown when the range is
// empty (also when neither limit is stored), where no percentage can be
// formed.
DWORD PercentOfRange(DWORD level, DWORD minimum, DWORD maximum) {
  const DWORD range = maximum - minimum;
  if (range == 0) return kUnknown;
  return (level - minimum) * 100u / range;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

// Defined with the parameter type of the exports table, so that a caller
// through the table calls the function by its own type.
KESTRA_API DWORD WINAPI GetBacklightStatus(LPVOID record) {
  auto* status = static_cast<BacklightStatus*>(record);
  BacklightStatus s = {0, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown};
  ReadValue(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"Brightness", &s.brightness);
  ReadValue(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BrightnessOff", &s.brightnessOff);
  ReadValue(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MinBrightness", &s.minimum);
  ReadValue(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Backlight", u"MaxBrightness", &s.maximum);
  const HANDLE device = OpenBacklight();
  if (device != INVALID_HANDLE_VALUE) {
    DWORD level = 0;
    DWORD returned = 0;
    if (DeviceIoControl(device, kBacklightGetLevel, nullptr, 0, &level, sizeof level, &returned,
                        nullptr)) {
      s.level = PercentOfRange(level, s.minimum, s.maximum);
    }
    CloseHandle(device);
  }
  if (status == nullptr) return 0;
  const DWORD n = status->size;
  if (n == 0 || n >= kLargestRecord) return 0;
  if (n >= 8) status->level = s.level;
  if (n >= 12) status->brightness = s.brightness;
  if (n >= 16) status->brightnessOff = s.brightnessOff;
  if (n >= 20) status->minimum = s.minimum;
  if (n >= 24) status->maximum = s.maximum;
  return n >= sizeof s ? sizeof s : n;
}
