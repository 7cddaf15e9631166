// The module's GPIO lines seen from outside: the level the world drives onto
// a pin, and the level on the pad. Lines are numbered bank × 32 + bit (banks
// 1 to 7). Levels driven from outside are board-wide, so a pin driven by one
// process (the tool, a test) is seen by the library in every other.
#pragma once

#include <cstdint>

namespace sim::board {

constexpr std::uint32_t kGpioBanks = 7;

// True for GPIO numbers 32 to 255 (banks 1 to 7).
bool IsGpioLine(std::uint32_t gpio);

// Applies a level from outside. An input line's data register then reads it,
// and an armed line records its interrupt (and raises SYSINTR 0x80 + gpio)
// when the change matches its mode. Lines that are outputs keep the level
// they drive. Unknown lines are ignored.
void DrivePin(std::uint32_t gpio, bool level);
// The level last applied from outside (0 on a new board).
bool DrivenLevel(std::uint32_t gpio);
// The level on the pad: the output latch for an output, else the driven level.
bool PadLevel(std::uint32_t gpio);
// The simulated time (NowMicroseconds) at which the pad level of a line the
// codec listens to (CodecLines) last became level, through a register write
// or from outside; 0 when it never did on this board, and for other lines.
std::uint64_t LevelChangedAt(std::uint32_t gpio, bool level);
// Makes another bus master flip the bits of mask in the register at offset
// of the bank before every access of it (0 stops it): every compare-exchange
// on that register then finds a changed word.
void SetGpioChurn(std::uint32_t bank, std::uint32_t offset, std::uint32_t mask);
// Whether the line is an output (its direction bit is set).
bool IsOutput(std::uint32_t gpio);

}  // namespace sim::board
