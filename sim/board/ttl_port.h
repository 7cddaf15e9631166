// The TTL port of the simulated module: a 16-bit register on the external
// bus at 0x0A800000 whose writes latch the outputs and whose reads give the
// port's pin levels. A pin the outside world does not drive follows its
// output; a driven pin reads as driven.
//
// Beside it, the "TTL1:" driver of the system image (solar-panel I/O):
// 0xB0040044 takes a 12-byte record (two values and the tag 0x22) and keeps
// the two values; 0xB0040048 answers 12 bytes: the two values kept and the
// number of set requests taken.
#pragma once

#include <cstdint>

namespace sim::board {

constexpr std::uint32_t kTtlPortPhysical = 0x0A800000;

// Pins driven from outside: the bits of mask read as the bits of value.
void DriveTtlPins(std::uint16_t value, std::uint16_t mask);
// The pins driven from outside now (mask) and their levels (value).
struct TtlDrive {
  std::uint16_t value;
  std::uint16_t mask;
};
TtlDrive TtlDriven();
// What the library last wrote, and what a read of the register gives.
std::uint16_t TtlOutputs();
std::uint16_t TtlPins();

struct SolarPanelState {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t sets;  // set requests taken
};
SolarPanelState SolarPanel();

}  // namespace sim::board
