// The display and camera ports on the connector, their pins in the order
// they are visited and their codes. The display recipes take the caller's
// pad-control value.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

constexpr WORD kD = kCallerControl;

// Display data line k: the first display port's data code with k as its line.
constexpr DWORD DisplayData(DWORD k) {
  return 0x00420A39 | (k << 24);
}

inline constexpr Step kDisplayControlLines[] = {
    {Pin(56), kD, 0, 0x00450039},
    {Pin(44), kD, 0, 0x00460039},
    {Pin(68), kD, 0, 0x00660039},
    {Pin(82), kD, 0, 0x00660039},
};
inline constexpr Step kDisplayData0To15[] = {
    {Pin(76), kD, 0, DisplayData(0)},  {Pin(70), kD, 0, DisplayData(1)},
    {Pin(60), kD, 0, DisplayData(2)},  {Pin(58), kD, 0, DisplayData(3)},
    {Pin(78), kD, 0, DisplayData(4)},  {Pin(72), kD, 0, DisplayData(5)},
    {Pin(80), kD, 0, DisplayData(6)},  {Pin(46), kD, 0, DisplayData(7)},
    {Pin(62), kD, 0, DisplayData(8)},  {Pin(48), kD, 0, DisplayData(9)},
    {Pin(74), kD, 0, DisplayData(10)}, {Pin(50), kD, 0, DisplayData(11)},
    {Pin(52), kD, 0, DisplayData(12)}, {Pin(54), kD, 0, DisplayData(13)},
    {Pin(66), kD, 0, DisplayData(14)}, {Pin(64), kD, 0, DisplayData(15)},
};
inline constexpr Step kDisplayData16To17[] = {
    {Pin(150), kD, 0, DisplayData(16)},
    {Pin(152), kD, 0, DisplayData(17)},
};
inline constexpr Step kDisplayData18To23[] = {
    {Pin(176), kD, 0, DisplayData(18)}, {Pin(174), kD, 0, DisplayData(19)},
    {Pin(172), kD, 0, DisplayData(20)}, {Pin(170), kD, 0, DisplayData(21)},
    {Pin(180), kD, 0, DisplayData(22)}, {Pin(178), kD, 0, DisplayData(23)},
};

// The widths from which each group of display lines is connected.
constexpr LONG kDisplay16Bit = 16;
constexpr LONG kDisplay18Bit = 17;
constexpr LONG kDisplay24Bit = 19;
constexpr DWORD kDisplayControlBits = 0xB080;

inline constexpr Step kCameraLines[] = {
    {Pin(88), 0, kNoControl, 0x01450011}, {Pin(90), 0, kNoControl, 0x00650F39},
    {Pin(92), 0, kNoControl, 0x01660F39}, {Pin(86), 0, kNoControl, 0x00660F39},
    {Pin(49), 0, kNoControl, 0x0C620F39}, {Pin(53), 0, kNoControl, 0x0D620F39},
    {Pin(57), 0, kNoControl, 0x0E620F39}, {Pin(61), 0, kNoControl, 0x0F620F39},
    {Pin(63), 0, kNoControl, 0x10620F39}, {Pin(65), 0, kNoControl, 0x11620F39},
    {Pin(67), 0, kNoControl, 0x12620F39}, {Pin(71), 0, kNoControl, 0x13620F39},
};

}  // namespace kestra::connector
