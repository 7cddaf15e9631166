// The SPI ports with their chip selects, the two pin choices of I2C port 2
// and the USB OTG pin.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

constexpr DWORD kSpiPadControl = 0x1B0B0;

// An SPI port: its signals in the order they are set, then chip selects 0
// to 3, each connected when its flag bit is given.
struct SpiPort {
  DWORD port;
  Step signals[4];
  std::size_t signal_count;
  Step chip_selects[4];
};

constexpr WORD kSpiOff = kInputOffFirst;

inline constexpr SpiPort kSpiPorts[] = {
    {1,
     {{Pin(21), 0, kNoControl, 0x0045012B},
      {Slot(110), 0, kNoControl, 0x0022012B},
      {Pin(19), 0, kNoControl, 0x0042012B}},
     3,
     {{Slot(111), 0, kNoControl, 0x004C012B},
      {Pin(155), 0, kNoControl, 0x014C012B},
      {Pin(165), 0, kNoControl, 0x024C012B},
      {Pin(167), 0, kNoControl, 0x034C012B}}},
    {2,
     {{Pin(96), kSpiOff, kSpiPadControl, 0x0045022B},
      {Pin(91), 0, kNoControl, 0x0022022B},
      {Pin(94), kSpiOff, kSpiPadControl, 0x0042022B},
      {Pin(134), 0, kNoControl, 0x002A022B}},
     4,
     {{Pin(93), 0, kNoControl, 0x004C022B},
      {Pin(104), 0, kNoControl, 0x014C022B},
      {Pin(165), 0, kNoControl, 0x024C022B},
      {Pin(167), 0, kNoControl, 0x034C022B}}},
    {4,
     {{Pin(159), 0, kNoControl, 0x0045042B},
      {Pin(161), 0, kNoControl, 0x0022042B},
      {Pin(173), 0, kNoControl, 0x0042042B},
      {Pin(132), 0, kNoControl, 0x002A042B}},
     4,
     {{Pin(157), 0, kNoControl, 0x004C042B},
      {Pin(134), 0, kNoControl, 0x014C042B},
      {Pin(165), 0, kNoControl, 0x024C042B},
      {Pin(167), 0, kNoControl, 0x034C042B}}},
    // Controller 1 on its second set of pins.
    {11,
     {{Pin(170), 0, kNoControl, 0x0042012B},
      {Pin(172), 0, kNoControl, 0x0045012B},
      {Pin(180), 0, kNoControl, 0x0022012B}},
     3,
     {{Pin(178), 0, kNoControl, 0x004C012B},
      {Pin(155), 0, kNoControl, 0x014C012B},
      {Pin(165), 0, kNoControl, 0x024C012B},
      {Pin(167), 0, kNoControl, 0x034C012B}}},
};

// SPI port 1 on its first pins exists only where pin 88 is this pad.
constexpr DWORD kSpi1Pin = 88;
constexpr DWORD kSpi1PinSlot = 118;

// I2C port 2: data then clock, by mode (0, any other).
constexpr DWORD kI2cPadControl = 0x1B889;
constexpr WORD kI2cIn = kInputOnAfter;
inline constexpr Step kI2c2Pins[2][2] = {
    {{Pin(194), kI2cIn, kI2cPadControl, 0x00620233},
     {Pin(196), kI2cIn, kI2cPadControl, 0x00450233}},
    {{Pin(149), kI2cIn, kI2cPadControl, 0x00620233},
     {Pin(130), kI2cIn, kI2cPadControl, 0x00450233}},
};

// The USB OTG identification pin, with its pad control per mode.
inline constexpr Step kUsbOtgPin = {Pin(137), kCallerControl, 0, 0x002F001F};
constexpr DWORD kUsbOtgOn = 0x1B8B0;
constexpr DWORD kUsbOtgOff = 0x138B0;

}  // namespace kestra::connector
