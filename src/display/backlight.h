// The display backlight in percent, through the backlight driver "BKL1:"
// (level 0 to 255), with the user's stored setting and the driver's events.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// The driver's control codes.
constexpr DWORD kBacklightGetLevel = 0x01130400;     // out: 4 bytes, the level
constexpr DWORD kBacklightGetSettings = 0x01130408;  // out: BacklightSettings
constexpr DWORD kBacklightSetSettings = 0x0113040C;  // in: BacklightSettings

// The driver's settings record. The library uses the first field as the
// current level and writes a new level into the first and third; the second
// and fourth go back as they were read.
struct BacklightSettings {
  DWORD level;
  DWORD second;
  DWORD levelAgain;
  DWORD fourth;
};
static_assert(sizeof(BacklightSettings) == 16);
static_assert(offsetof(BacklightSettings, levelAgain) == 8);

// What GetBacklightStatus fills, as far as the caller's size allows.
struct BacklightStatus {
  DWORD size;  // set by the caller: 1 to 2047
  DWORD level;
  DWORD brightness;
  DWORD brightnessOff;
  DWORD minimum;
  DWORD maximum;
};
static_assert(sizeof(BacklightStatus) == 24);
static_assert(offsetof(BacklightStatus, level) == 4);
static_assert(offsetof(BacklightStatus, maximum) == 20);

// Opens "BKL1:" for one call; INVALID_HANDLE_VALUE when it is not there.
HANDLE OpenBacklight();

}  // namespace kestra

extern "C" {
DWORD WINAPI SetBacklightIntensity(LONG percent, DWORD store);
}
