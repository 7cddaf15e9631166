// The board's inputs and outputs as rows of time_ms,input,value: what
// kestra feed plays against the board's clock and kestra record writes.
//
// Inputs (what the simulated peers take from outside):
//   temperature  millidegrees Celsius           sensor temperature
//   touch        X:Y in raw 12-bit counts, or up  touch press / release
//   adc0..adc3   a 12-bit ADC count              adc input
//   gpio:PIN     0 or 1 applied to SODIMM PIN    gpio drive
//   ttl:BIT      0 or 1 on TTL port pin BIT      ttl drive
//   supply:NAME  mV held on the rail from outside
// Outputs that a recording holds beside them, passed over by a feed:
//   backlight    the backlight driver's level
//   codec:REG    an AC97 codec register's value
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestra_tool {

enum class Io { kTemperature, kTouch, kAdc, kGpio, kTtl, kSupply, kBacklight, kCodec };

struct IoRow {
  std::uint64_t time_ms;
  Io io;
  unsigned which;      // adc input, SODIMM pin, TTL bit, rail number, codec register
  std::int64_t value;  // for touch: x << 16 | y, or -1 for up
  unsigned line;       // in the file
};

constexpr char kIoHeader[] = "time_ms,input,value";

// Reads the rows of text; false with *why naming the line of the first bad
// row (an unknown input, a time going backwards, a value out of range).
bool ParseIoRows(const std::string& text, const std::string& file, std::vector<IoRow>* rows,
                 std::string* why);

// Whether a row is an input a feed applies (else an output it passes over).
bool IsInput(Io io);

// The input or output's name and its value as the file writes them.
std::string IoName(Io io, unsigned which);
std::string IoValue(Io io, std::int64_t value);

// The name of rail n in supply:NAME.
std::string SupplyName(unsigned rail);

}  // namespace kestra_tool
