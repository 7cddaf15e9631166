// The board's start-up pin configuration, as the steps between the calls of
// the interface configurators, and the module's RGMII Ethernet pads.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

constexpr WORD kQU = kTablesQU;
constexpr WORD kX = kTableX;
constexpr WORD kSion = kInputOnAfter;
// An audio-port code whose port number depends on the processor.
constexpr WORD kAudio = kPortInstance;
constexpr DWORD kAudioPortQU = 3;
constexpr DWORD kAudioPortX = 5;

// Internal control lines, the 8-bit SD/MMC port and the WLAN lines; then the
// second SD port.
inline constexpr Step kStartupFirst[] = {
    {Pin(87), 0, 0x30B0, kGpioLow},          {Slot(130), kQU, 0xB000, kGpioIn},
    {Slot(131), kQU, 0xB000, kGpioIn},       {Slot(174), kQU, 0xB000, kGpioIn},
    {Slot(180), kQU, 0x3000, kGpioIn},       {Pin(201), 0, 0x13080, kGpioIn},
    {Pin(209), 0, 0x1B0B0, 0x014E0429},      {Slot(172), kSion, 0x1F071, 0x00450429},
    {Slot(171), kSion, 0x1F071, 0x00440429}, {Slot(181), kSion, 0x1F071, 0x00620429},
    {Slot(182), kSion, 0x1F071, 0x01620429}, {Slot(183), kSion, 0x1F071, 0x02620429},
    {Slot(184), kSion, 0x1F071, 0x03620429}, {Slot(185), kSion, 0x1F071, 0x04620429},
    {Slot(186), kSion, 0x1F071, 0x05620429}, {Slot(187), kSion, 0x1F071, 0x06620429},
    {Slot(188), kSion, 0x1F071, 0x07620429}, {Pin(203), 0, 0xB0B0, kGpioLow},
    {Pin(204), 0, 0xB0B0, kGpioLow},
};

// After the second SD port: Ethernet and audio-port pads, I2C port 2 (as
// sodimm200_i2c2_hdmi mode 0), the USB OTG pin and a few internal lines.
inline constexpr Step kStartupSecond[] = {
    {Pin(202), 0, 0x1030, kGpioLow},         {Slot(107), 0, 0xB030, 0x0A450023},
    {Slot(98), 0, 0xB0B1, 0x0A620023},       {Slot(100), kQU, 0x1081, 0x1E2F0023},
    {Slot(101), kQU, 0x1081, 0x1E260023},    {Slot(103), kQU, 0x1081, 0x1E220023},
    {Slot(102), kQU, 0x1081, 0x1F220023},    {Slot(15), kX, 0x1081, 0x1E2F0023},
    {Slot(9), kX, 0x1081, 0x1E260023},       {Slot(10), kX, 0x1081, 0x1E220023},
    {Slot(12), kX, 0x1081, 0x1F220023},      {Slot(104), kQU, 0x30B1, 0x1E460023},
    {Slot(106), kQU, 0x30B1, 0x1E420023},    {Slot(105), kQU, 0x30B1, 0x1F420023},
    {Slot(11), kX, 0x30B1, 0x1E460023},      {Slot(5), kX, 0x30B1, 0x1E420023},
    {Slot(6), kX, 0x30B1, 0x1F420023},       {Pin(210), kSion, 0xF020, 0x01450023},
    {Pin(207), 0, 0x170B0, kGpioLow},        {Pin(205), 0, 0x170B0, kGpioLow},
    {Pin(211), 0, 0x1B0B0, kGpioIn},         {Pin(212), kAudio, 0x170B0, 0x0045002D},
    {Pin(206), kAudio, 0x170B0, 0x004C002D}, {Pin(213), kAudio, 0x170B0, 0x0022002D},
    {Pin(194), kSion, 0x1B889, 0x00620233},  {Pin(196), kSion, 0x1B889, 0x00450233},
    {Slot(119), kQU, 0x1B8B0, 0x002F001F},   {Slot(261), kX, 0x1B8B0, 0x002F001F},
    {Slot(121), kQU, 0x11080, kGpioIn},      {Slot(166), kQU, 0x11080, kGpioIn},
    {Slot(262), kX, 0x11080, kGpioIn},       {Slot(260), kX, 0x11080, kGpioIn},
    {Slot(175), kQU, 0x170B0, kGpioHigh},    {Slot(173), kQU, 0x170B0, kGpioHigh},
    {Slot(263), kX, 0x170B0, kGpioHigh},     {Slot(259), kX, 0x170B0, kGpioHigh},
    {Pin(59), 0, 0x10080, kGpioIn},
};

// After the connector interfaces: the remaining connector pins released, and
// I2C port 1.
inline constexpr Step kStartupThird[] = {
    {Pin(99), 0, kNoControl, kGpioIn},     {Pin(97), 0, kNoControl, kGpioIn},
    {Pin(103), 0, kNoControl, kGpioIn},    {Pin(101), 0, kNoControl, kGpioIn},
    {Pin(100), 0, kNoControl, kGpioIn},    {Pin(75), 0, kNoControl, kGpioIn},
    {Pin(93), 0, kNoControl, kGpioIn},     {Pin(77), 0, kNoControl, kGpioIn},
    {Pin(154), 0, kNoControl, kGpioIn},    {Pin(69), 0, kNoControl, kGpioIn},
    {Pin(45), 0, kNoControl, kGpioIn},     {Pin(79), 0, kNoControl, kGpioIn},
    {Pin(55), 0, kNoControl, kGpioIn},     {Pin(43), 0, kNoControl, kGpioIn},
    {Pin(102), 0, kNoControl, kGpioIn},    {Pin(73), 0, kNoControl, kGpioIn},
    {Pin(104), 0, kNoControl, kGpioIn},    {Pin(96), kSion, 0x1B889, 0x00620133},
    {Pin(94), kSion, 0x1B889, 0x00450133}, {Pin(90), 0, kNoControl, kGpioIn},
    {Pin(86), 0, kNoControl, kGpioIn},
};

// After the RGMII pads: the last internal line, then pin 87 raised.
inline constexpr Step kStartupLast[] = {
    {Slot(113), kQU, 0x1F888, 0x0046003F},
    {Pin(87), 0, 0x30B0, kGpioHigh},
};

// The RGMII pads in the order they are visited, by table.
enum class RgmiiKind : BYTE { kOutput, kInput, kReferenceClock };
struct RgmiiPad {
  WORD slot_qu;
  WORD slot_x;  // 0: none
  RgmiiKind kind;
  DWORD code;
};
inline constexpr RgmiiPad kRgmiiPads[] = {
    {4, 273, RgmiiKind::kOutput, 0x00450025},        {5, 277, RgmiiKind::kOutput, 0x00420025},
    {6, 278, RgmiiKind::kOutput, 0x01420025},        {7, 279, RgmiiKind::kOutput, 0x02420025},
    {8, 280, RgmiiKind::kOutput, 0x03420025},        {11, 274, RgmiiKind::kOutput, 0x00460025},
    {15, 276, RgmiiKind::kInput, 0x1E250023},        {10, 281, RgmiiKind::kInput, 0x1E220023},
    {12, 282, RgmiiKind::kInput, 0x1F220023},        {13, 283, RgmiiKind::kInput, 0x20220023},
    {14, 284, RgmiiKind::kInput, 0x21220023},        {9, 275, RgmiiKind::kInput, 0x1E260023},
    {99, 0, RgmiiKind::kReferenceClock, 0x1E450023},
};
constexpr DWORD kRgmiiOutputBits = 0x3000;
constexpr DWORD kRgmiiClockBits = 0xB000;
constexpr DWORD kRgmiiInput = 0x1000;

}  // namespace kestra::connector
