/*
 * Turns the text of a time_ms,input,value table into typed rows and turns kinds and values back
 * into the words such a table uses. ParseIoRows drives the reading: it checks the header, splits
 * each line, resolves the input through Named, which also yields the allowed range, and then
 * checks the value against that range. IoName and IoValue work the other way, and both directions
 * share SupplyName so that a rail is written under a name the parser accepts. Nothing is kept
 * between calls.
 */
#include "board_io.h"

#include <cstdio>
#include <sstream>

#include "board/codec.h"
#include "board/power_supply.h"
#include "command.h"
#include "power/rail_table.h"

namespace kestra_tool {
namespace {

// Cannot clash with a real touch, since two 12-bit counts packed as x << 16 | y are never
// negative.
constexpr std::int64_t kTouchUp = -1;
constexpr unsigned kTtlBits = 16;

// A rail's name in the file: the first word of its name, or its number
// where two rails share the word.
std::string RailWord(unsigned rail) {
  // Rail 0 must return here because the table lookup below uses rail - 1. Words may repeat between
  // rails; SupplyName settles that.
  if (rail == 0) return "Power";
  if (rail == 12) return "VDD_ARM_CAP";
  if (rail == 13) return "VDD_SOC_CAP";
  const std::string name = kestra::rails::kDeviceRails[rail - 1].name;
  return name.substr(0, name.find(' '));
}

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Parses as unsigned, then compares as signed: a number above INT64_MAX turns negative in the cast
// and fails a range that starts at 0. On failure *value is left alone.
bool Number(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t* value) {
  unsigned long long v = 0;
  if (!ParseNumber(text, &v)) return false;
  const auto n = static_cast<std::int64_t>(v);
  if (n < min || n > max) return false;
  *value = n;
  return true;
}

// The input named, with its range; false when the name is none.
struct Kind {
  Io io;
  unsigned which;
  std::int64_t min, max;
  const char* range;
};

// Fills *k only on success. Names without a colon must match whole; the others split at the first
// colon, so gpio:19 gives head gpio and tail 19.
bool Named(const std::string& name, Kind* k) {
  const std::size_t colon = name.find(':');
  const std::string head = name.substr(0, colon);
  const std::string tail = colon == std::string::npos ? "" : name.substr(colon + 1);
  std::int64_t n = 0;
  if (colon == std::string::npos) {
    if (name == "temperature") {
      *k = {Io::kTemperature, 0, -273150, 1000000, "-273150 to 1000000 millidegrees"};
      return true;
    }
    // The 0 to 0 range is not used, because ParseIoRows sends touch values to TouchValue.
    if (name == "touch") {
      *k = {Io::kTouch, 0, 0, 0, "X:Y of 0 to 4095 each, or up"};
      return true;
    }
    if (name == "backlight") {
      *k = {Io::kBacklight, 0, 0, 255, "0 to 255"};
      return true;
    }
    if (name.size() == 4 && name.compare(0, 3, "adc") == 0 && name[3] >= '0' &&
        name[3] < static_cast<char>('0' + sim::board::kAuxInputs)) {
      *k = {Io::kAdc, static_cast<unsigned>(name[3] - '0'), 0, 0xFFF, "0 to 4095"};
      return true;
    }
    return false;
  }
  if (head == "gpio" && Number(tail, 1, 255, &n)) {
    *k = {Io::kGpio, static_cast<unsigned>(n), 0, 1, "0 or 1"};
    return true;
  }
  if (head == "ttl" && Number(tail, 0, kTtlBits - 1, &n)) {
    *k = {Io::kTtl, static_cast<unsigned>(n), 0, 1, "0 or 1"};
    return true;
  }
  // Only even register numbers pass: codec:2 is accepted, codec:3 is an unknown input.
  if (head == "codec" && Number(tail, 0, 0x7E, &n) && n % 2 == 0) {
    *k = {Io::kCodec, static_cast<unsigned>(n), 0, 0xFFFF, "0 to 0xFFFF"};
    return true;
  }
  if (head == "supply") {
    // A rail's number is accepted even when it has a unique word; a word shared by several rails
    // matches none of them.
    for (unsigned rail = 0; rail < sim::board::kRails; ++rail) {
      if (tail == SupplyName(rail) || tail == std::to_string(rail)) {
        *k = {Io::kSupply, rail, 0, sim::board::kMaxForcedMillivolts, "0 to 6000 mV"};
        return true;
      }
    }
  }
  return false;
}

bool TouchValue(const std::string& text, std::int64_t* value) {
  if (text == "up") {
    *value = kTouchUp;
    return true;
  }
  // Packs both counts into one value: 100:200 becomes 100 << 16 | 200 = 6553800.
  const std::size_t colon = text.find(':');
  std::int64_t x = 0, y = 0;
  if (colon == std::string::npos || !Number(text.substr(0, colon), 0, 0xFFF, &x) ||
      !Number(text.substr(colon + 1), 0, 0xFFF, &y)) {
    return false;
  }
  *value = x << 16 | y;
  return true;
}

}  // namespace

// Compares the word with that of every other rail, so all rails sharing a word get their numbers
// and the result stays unambiguous.
std::string SupplyName(unsigned rail) {
  const std::string word = RailWord(rail);
  for (unsigned other = 0; other < sim::board::kRails; ++other) {
    if (other != rail && RailWord(other) == word) return std::to_string(rail);
  }
  return word;
}

bool IsInput(Io io) {
  return io != Io::kBacklight && io != Io::kCodec;
}

bool ParseIoRows(const std::string& text, const std::string& file, std::vector<IoRow>* rows,
                 std::string* why) {
  std::istringstream in(text);
  std::string line;
  unsigned number = 0;
  bool header = false;
  std::uint64_t last = 0;
  auto bad = [&](const std::string& what) {
    *why = file + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so messages match the line in the file.
    ++number;
    // Trim strips only spaces and tabs, so the carriage return of a CRLF file has to go first.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!header) {
      if (trimmed != kIoHeader) return bad(std::string("the header must be ") + kIoHeader);
      header = true;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream cells(trimmed);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(Trim(cell));
    if (fields.size() != 3) return bad("a row is time_ms,input,value");
    std::int64_t time = 0;
    // The upper limit lets a time be multiplied by 1000 without overflowing 64 bits.
    if (!Number(fields[0], 0, INT64_MAX / 1000, &time)) {
      return bad("'" + fields[0] + "' is not a time in milliseconds");
    }
    // Equal times pass, so several inputs can change at the same millisecond.
    if (static_cast<std::uint64_t>(time) < last) {
      return bad("time " + fields[0] + " goes back before " + std::to_string(last));
    }
    last = static_cast<std::uint64_t>(time);
    Kind k{};
    if (!Named(fields[1], &k)) return bad("unknown input '" + fields[1] + "'");
    std::int64_t value = 0;
    const bool ok = k.io == Io::kTouch ? TouchValue(fields[2], &value)
                                       : Number(fields[2], k.min, k.max, &value);
    if (!ok)
      return bad("'" + fields[2] + "' is out of range for " + fields[1] + " (" + k.range + ")");
    // Rows are appended as they are read, so after a failure *rows still holds those before the
    // bad line.
    rows->push_back({last, k.io, k.which, value, number});
  }
  if (!header) {
    *why = file + ": the header " + kIoHeader + " is missing";
    return false;
  }
  return true;
}

std::string IoName(Io io, unsigned which) {
  char text[32];
  switch (io) {
    case Io::kTemperature:
      return "temperature";
    case Io::kTouch:
      return "touch";
    case Io::kAdc:
      return "adc" + std::to_string(which);
    case Io::kGpio:
      return "gpio:" + std::to_string(which);
    case Io::kTtl:
      return "ttl:" + std::to_string(which);
    case Io::kSupply:
      return "supply:" + SupplyName(which);
    case Io::kBacklight:
      return "backlight";
    case Io::kCodec:
      std::snprintf(text, sizeof text, "codec:0x%02X", which);
      return text;
  }
  return "";
}

std::string IoValue(Io io, std::int64_t value) {
  if (io == Io::kTouch) {
    if (value == kTouchUp) return "up";
    // Undoes TouchValue's packing: 6553800 gives 100:200.
    return std::to_string(value >> 16) + ":" + std::to_string(value & 0xFFFF);
  }
  if (io == Io::kCodec) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
  }
  return std::to_string(value);
}

}  // namespace kestra_tool
