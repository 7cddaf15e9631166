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
constexpr int kNoTemperature = 0x7FFFFFFF;

const Command& Find(const char* name) {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == name) return c;
  }
  static const Command none{"", "", "", nullptr};
  return none;
}

struct Source {
  const char* name;
  unsigned number;
  const char* what;
};
constexpr Source kSources[] = {{"chip", 0, "on-chip monitor"}, {"sensor", 3, "I2C sensor"}};

std::string Degrees(int millidegrees) {
  char text[32];
  const char* sign = millidegrees < 0 ? "-" : "";
  const long long m = millidegrees < 0 ? -static_cast<long long>(millidegrees) : millidegrees;
  std::snprintf(text, sizeof text, "%s%lld.%03lld C", sign, m / 1000, m % 1000);
  return text;
}

bool ParseSigned(const std::string& text, long long min, long long max, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || v < min || v > max) return false;
  *value = v;
  return true;
}

int Temp(const Args& args) {
  const Command& me = Find("temp");
  bool json = false;
  std::vector<Source> chosen;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
      continue;
    }
    bool known = false;
    for (const Source& s : kSources) {
      if (a == s.name || a == std::to_string(s.number)) {
        chosen.push_back(s);
        known = true;
      }
    }
    if (!known) {
      unsigned long long n = 0;
      if (!ParseNumber(a, &n) || n > 0xFFFFFFFFu || a[0] == '-' || !chosen.empty()) {
        return UsageError(me, "SOURCE is chip (0), sensor (3) or a source number");
      }
      chosen.push_back({"source", static_cast<unsigned>(n), "source"});
    }
  }
  if (chosen.size() > 1) return UsageError(me, "one SOURCE at most");
  if (chosen.empty()) chosen.assign(std::begin(kSources), std::end(kSources));
  if (!LoadLibrary()) return 1;
  auto get = Export<GetTemperatureFn>("Get_Temperature");
  if (get == nullptr) return Fail("the library lacks Get_Temperature");
  bool all = true;
  if (json) std::printf("[");
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const int t = get(chosen[i].number);
    const bool ok = t != kNoTemperature;
    all = all && ok;
    if (json) {
      std::printf("%s{\"source\": %u, \"millidegrees\": %s}", i == 0 ? "" : ", ", chosen[i].number,
                  ok ? std::to_string(t).c_str() : "null");
    } else {
      std::printf("%-16s (%u): %s\n", chosen[i].what, chosen[i].number,
                  ok ? Degrees(t).c_str() : "no reading");
    }
  }
  if (json) std::printf("]\n");
  return all ? 0 : 1;
}

int Sensor(const Args& args) {
  const Command& me = Find("sensor");
  bool json = false;
  Args rest;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.empty() || rest[0] != "temperature" || rest.size() > 2) {
    return UsageError(me, "kestra sensor temperature [MILLIDEGREES]");
  }
  if (rest.size() == 2) {
    long long m = 0;
    if (!ParseSigned(rest[1], -273150, 1000000, &m)) {
      return UsageError(me, "MILLIDEGREES is a whole number, -273150 to 1000000");
    }
    if (!AttachBoard()) return 1;
    sim::board::SetBoardTemperature(static_cast<std::int32_t>(m));
  } else if (!AttachBoard()) {
    return 1;
  }
  const int now = sim::board::BoardTemperature();
  if (json) {
    std::printf("{\"millidegrees\": %d}\n", now);
  } else {
    std::printf("board temperature %s\n", Degrees(now).c_str());
  }
  return 0;
}

KESTRA_COMMAND({"temp", "read the temperature through the library", "kestra temp [SOURCE] [--json]",
                Temp,
                "  SOURCE: chip (0, the on-chip monitor) or sensor (3, the I2C sensor at 0x9C);\n"
                "  without it both are read. Exit 1 when a source gives no reading.\n"});
KESTRA_COMMAND({"sensor", "show or set the simulated board's temperature",
                "kestra sensor temperature [MILLIDEGREES] [--json]", Sensor,
                "  The on-chip monitor and the I2C sensor both read the board's temperature,\n"
                "  each in its own resolution: kestra sensor temperature 41500\n"});

}  // namespace
}  // namespace kestra_tool
