// kestra temp: the temperature through the library, from the on-chip monitor,
// the I2C sensor, or both; and kestra sensor temperature: the simulated
// board's temperature that both sensors read.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/temperature.h"
#include "command.h"

namespace kestra_tool {
namespace {

using GetTemperatureFn = int(unsigned);
// Temp takes this return value as "no reading". It is the largest 32-bit int, far above the range
// that can be set on the simulated board.
constexpr int kNoTemperature = 0x7FFFFFFF;

// The name is what the user types, the number is what Get_Temperature receives, and what is the
// label in the text output.
struct Source {
  const char* name;
  unsigned number;
  const char* what;
};
constexpr Source kSources[] = {{"chip", 0, "on-chip monitor"}, {"sensor", 3, "I2C sensor"}};

// The sign is split off first because integer division would lose it between -1 and 0 degrees:
// -500 gives 0 and 500, printed as "-0.500 C". 41500 gives "41.500 C".
std::string Degrees(int millidegrees) {
  char text[32];
  const char* sign = millidegrees < 0 ? "-" : "";
  // Widened before negating, since the lowest int has no positive counterpart in int.
  const long long m = millidegrees < 0 ? -static_cast<long long>(millidegrees) : millidegrees;
  std::snprintf(text, sizeof text, "%s%lld.%03lld C", sign, m / 1000, m % 1000);
  return text;
}

struct Options {
  std::string source;
  long long millidegrees = 0;
  bool json = false;
} o;
CLI::Option* g_set = nullptr;

int Temp() {
  std::vector<Source> chosen;
  // An empty string stands for "SOURCE not given" and selects both known sources.
  if (!o.source.empty()) {
    for (const Source& s : kSources) {
      // Decimal numbers match here as well, so "3" gets the I2C sensor's label. "0x3" matches
      // neither form, falls through to ParseNumber, and reads the same source under the plain
      // label "source".
      if (o.source == s.name || o.source == std::to_string(s.number)) chosen.push_back(s);
    }
    if (chosen.empty()) {
      unsigned long long n = 0;
      // The upper bound keeps the cast below from dropping bits, and a leading minus is refused by
      // its own test. Indexing the first character is valid because this branch has a non-empty
      // string.
      if (!ParseNumber(o.source, &n) || n > 0xFFFFFFFFu || o.source[0] == '-') {
        return UsageError("SOURCE is chip (0), sensor (3) or a source number");
      }
      chosen.push_back({"source", static_cast<unsigned>(n), "source"});
    }
  } else {
    chosen.assign(std::begin(kSources), std::end(kSources));
  }
  if (!LoadLibrary()) return kExitFailed;
  auto get = NeedExport<GetTemperatureFn>("Get_Temperature");
  if (get == nullptr) return kExitFailed;
  // A source without a reading does not end the loop: the others are still read and printed, and
  // the failure shows only in the exit status.
  bool all = true;
  Json list = Json::array();
  for (const Source& s : chosen) {
    const int t = get(s.number);
    const bool ok = t != kNoTemperature;
    all = all && ok;
    if (o.json) {
      // A missing reading becomes null, so a script cannot mistake the marker value for a
      // temperature.
      list.push_back({{"source", s.number}, {"millidegrees", ok ? Json(t) : Json(nullptr)}});
    } else {
      std::printf("%-16s (%u): %s\n", s.what, s.number, ok ? Degrees(t).c_str() : "no reading");
    }
  }
  if (o.json) PrintJson(list);
  return all ? kExitDone : Fail("a source gave no reading");
}

int Sensor() {
  if (!AttachBoard()) return kExitFailed;
  // The count decides, not the value, because 0 is a valid temperature and also the default. The
  // range check on the option keeps the 32-bit cast exact.
  if (g_set->count() > 0) {
    sim::board::SetBoardTemperature(static_cast<std::int32_t>(o.millidegrees));
  }
  // Read back after setting, so the output shows what the board holds, not an echo of the
  // argument.
  const int now = sim::board::BoardTemperature();
  if (o.json) return PrintJson({{"millidegrees", now}});
  std::printf("board temperature %s\n", Degrees(now).c_str());
  return kExitDone;
}

void AddTemp(CLI::App& app) {
  CLI::App* temp = AddCommand(app, "temp", "read the temperature through the library", Temp);
  temp->add_option("SOURCE", o.source,
                   "chip (0, the on-chip monitor), sensor (3, the I2C sensor at 0x9C) or a "
                   "source number; without it both are read");
  AddJson(temp, &o.json);
  temp->footer("Exit 1 when a source gives no reading.");
  CLI::App* sensor = AddGroup(app, "sensor", "show or set the simulated board's sensors");
  CLI::App* t =
      AddCommand(*sensor, "temperature", "show or set the simulated board's temperature", Sensor);
  g_set = t->add_option("MILLIDEGREES", o.millidegrees, "-273150 to 1000000")
              ->check(CLI::Range(-273150LL, 1000000LL));
  AddJson(t, &o.json);
  t->footer(
      "The on-chip monitor and the I2C sensor both read the board's temperature,\n"
      "each in its own resolution: kestra sensor temperature 41500");
}
// Both top-level names are listed, so a line starting with either one builds this function's
// commands.
KESTRA_COMMAND(AddTemp, "temp", "sensor");

}  // namespace
}  // namespace kestra_tool
