// The backlight driver "BKL1:" of the operating system image: a level of 0
// to 255 for mains and for battery power with their time-outs, kept on the
// board so that every process sees one backlight.
#pragma once

#include <cstdint>

namespace sim::board {

// The driver's settings record: the mains level, the mains time-out in
// seconds, the battery level and the battery time-out. The module runs
// from mains, so the mains level is the one shown.
struct BacklightSettings {
  std::uint32_t level;
  std::uint32_t timeout;
  std::uint32_t battery_level;
  std::uint32_t battery_timeout;
};

constexpr std::uint32_t kBacklightGetLevel = 0x01130400;
constexpr std::uint32_t kBacklightGetSettings = 0x01130408;
constexpr std::uint32_t kBacklightSetSettings = 0x0113040C;
constexpr std::uint32_t kBacklightMaxLevel = 255;

BacklightSettings Backlight();
void SetBacklight(const BacklightSettings& settings);

}  // namespace sim::board
