// The module's AC97 codec seen from outside: its touch digitiser's inputs
// (the touch position and the four auxiliary inputs), its registers as the
// link reads them, and the settings of its fault switches. The codec hangs
// on SSI1 through the audio multiplexer; it runs (and drives the link's bit
// clock) only once the processor has driven its reset line high (the line is
// low from power-on), and each reset puts its registers back to their
// power-on values.
#pragma once

#include <cstdint>

namespace sim::board {

// Digitiser values are 12-bit ADC counts (0 to 0xFFF); larger ones measure
// as 0xFFF, the top of the ADC's range.
struct TouchState {
  bool pressed;
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t pressure;
};

void PressTouch(std::uint32_t x, std::uint32_t y, std::uint32_t pressure);
void ReleaseTouch();
TouchState Touch();

constexpr unsigned kAuxInputs = 4;
// Auxiliary input n (0 to 3); other numbers are ignored (read as 0).
void SetAuxInput(unsigned n, std::uint32_t value);
std::uint32_t AuxInput(unsigned n);

// The amount by which every second conversion is off while the
// "adc-jitter" fault is on (default 50 counts).
void SetConversionJitter(std::uint32_t amount);
std::uint32_t ConversionJitter();

// Whether the codec is out of reset.
bool CodecRunning();
// The lines of GPIO bank (1 to 7) the codec listens to, as a mask: its reset
// line and the link's sync and data-out, whose timing it depends on.
std::uint32_t CodecLines(std::uint32_t bank);
// Register reg (an even index 0x00 to 0x7E) as a read over the link would
// give it now; reserved registers read 0.
std::uint16_t CodecRegister(std::uint32_t reg);
// Conversions the digitiser has completed on this board.
std::uint64_t CodecConversions();

// The link's own latency: a command goes out in the next AC97 frame and the
// codec's status comes back in the frame after it (simulated microseconds).
constexpr std::uint64_t kAc97FrameUs = 21;
// How long one digitiser conversion takes (simulated microseconds).
constexpr std::uint64_t kConversionUs = 100;
// How late the command-data flag comes with the "codec-late" fault (the
// data itself lands in time).
constexpr std::uint64_t kLateDataFlagUs = 2000;

}  // namespace sim::board
