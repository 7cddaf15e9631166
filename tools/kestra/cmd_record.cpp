// kestra record FILE --for MS: what the board puts out, as rows of
// time_ms,input,value over MS milliseconds of board time: the levels of the
// pins the library drives, the rails' delivered voltages, the backlight's
// level and the codec's registers. Fed back (kestra feed), the pin and
// supply rows put the same levels on a board.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "board/backlight_driver.h"
#include "board/board.h"
#include "board/codec.h"
#include "board/gpio_pins.h"
#include "board/power_supply.h"
#include "board_io.h"
#include "command.h"
#include "file_io.h"

namespace kestra_tool {
namespace {

constexpr unsigned kMaxPin = 255;
constexpr unsigned kCodecRegisters = 0x80;
// How often the board is looked at, in real time.
constexpr unsigned kPollUs = 1000;

struct Options {
  std::string file;
  unsigned long long for_ms = 0;
  bool json = false;
} o;

using Key = std::pair<Io, unsigned>;

// Every output's value now; a pin only while it is an output.
std::map<Key, std::int64_t> Sample(const std::map<unsigned, unsigned>& pins) {
  std::map<Key, std::int64_t> now;
  for (const auto& [pin, gpio] : pins) {
    if (sim::board::IsOutput(gpio)) now[{Io::kGpio, pin}] = sim::board::PadLevel(gpio) ? 1 : 0;
  }
  for (unsigned rail = 0; rail < sim::board::kRails; ++rail) {
    now[{Io::kSupply, rail}] = sim::board::DeliveredMillivolts(rail);
  }
  now[{Io::kBacklight, 0}] = sim::board::Backlight().level;
  for (unsigned reg = 0; reg < kCodecRegisters; reg += 2) {
    now[{Io::kCodec, reg}] = sim::board::CodecRegister(reg);
  }
  return now;
}

int Record() {
  const bool to_stdout = IsStandardStream(o.file);
  if (to_stdout && o.json) {
    return UsageError("--json prints on standard output, which carries the rows: name a FILE");
  }
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return kExitFailed;
  auto gpio_of = NeedExport<unsigned(unsigned)>("SPinGpio");
  if (gpio_of == nullptr) return kExitFailed;
  std::map<unsigned, unsigned> pins;
  for (unsigned pin = 1; pin <= kMaxPin; ++pin) {
    if (const unsigned gpio = gpio_of(pin)) pins[pin] = gpio;
  }
  FILE* out = to_stdout ? stdout : std::fopen(o.file.c_str(), "we");
  if (out == nullptr) return Fail("cannot write " + o.file + ": " + std::strerror(errno));
  const std::string name = StreamName(o.file, "output");
  std::fprintf(out, "%s\n", kIoHeader);
  std::map<Key, std::int64_t> last;
  std::size_t rows = 0;
  const std::uint64_t start = sim::board::NowMicroseconds();
  for (;;) {
    const std::uint64_t elapsed = sim::board::NowMicroseconds() - start;
    const std::uint64_t at_ms = std::min<std::uint64_t>(elapsed / 1000, o.for_ms);
    const std::size_t before = rows;
    for (const auto& [key, value] : Sample(pins)) {
      const auto seen = last.find(key);
      if (seen != last.end() && seen->second == value) continue;
      last[key] = value;
      std::fprintf(out, "%llu,%s,%s\n", static_cast<unsigned long long>(at_ms),
                   IoName(key.first, key.second).c_str(), IoValue(key.first, value).c_str());
      ++rows;
    }
    // A reader of the pipe sees each change as it comes.
    if (to_stdout && rows != before) std::fflush(out);
    if (elapsed >= o.for_ms * 1000) break;
    ::usleep(kPollUs);
  }
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  if ((!to_stdout && std::fclose(out) != 0) || !written) return Fail("cannot write " + name);
  if (o.json) return PrintJson({{"file", o.file}, {"rows", rows}, {"for_ms", o.for_ms}});
  // Standard output carries the rows themselves when recorded there.
  std::fprintf(to_stdout ? stderr : stdout, "recorded %zu rows over %llu ms to %s\n", rows,
               o.for_ms, name.c_str());
  return kExitDone;
}

void AddRecord(CLI::App& app) {
  CLI::App* record =
      AddCommand(app, "record", "write what the board puts out over MS of board time", Record);
  record
      ->add_option("FILE", o.file,
                   "the CSV file to write: time_ms,input,value; - for standard output")
      ->required();
  AddNumber(record, "--for", &o.for_ms, 0, 86400000, "how long to record, in ms of board time")
      ->type_name("MS")
      ->required();
  AddJson(record, &o.json);
  record->footer(
      "Rows, each when its value changes (all at 0): gpio:PIN for the pins that are\n"
      "GPIO outputs, supply:NAME with each rail's delivered mV, backlight with the\n"
      "driver's level and codec:REG with each codec register. kestra feed plays the\n"
      "pin and supply rows back onto a board:\n"
      "--json prints the file, the rows written and the time recorded.\n"
      "  kestra record out.csv --for 2000\n"
      "  kestra record - --for 500 | grep gpio");
}
KESTRA_COMMAND(AddRecord, "record");

}  // namespace
}  // namespace kestra_tool
