// kestra backlight: the backlight's brightness in percent through the
// library's backlight exports, and the status record.
#include <cstdio>
#include <string>

#include "command.h"

namespace kestra_tool {
namespace {

using GetFn = unsigned();
using SetFn = unsigned(int, unsigned);
using StatusFn = unsigned(void*);

constexpr unsigned kUnknown = 0xFFFFFFFF;
constexpr const char* kUsage =
    "kestra backlight get [--json] | set PERCENT [--store] [--json] | status [--json]";

const Command& Self();

std::string Value(unsigned v) {
  return v == kUnknown ? "unknown" : std::to_string(v);
}
std::string JsonValue(unsigned v) {
  return v == kUnknown ? "null" : std::to_string(v);
}

int Get(bool json) {
  auto get = Export<GetFn>("GetBacklightIntensity");
  if (get == nullptr) return Fail("the library lacks GetBacklightIntensity");
  const unsigned percent = get();
  if (json) {
    std::printf("{\"percent\": %s}\n", JsonValue(percent).c_str());
  } else {
    std::printf("%s\n", percent == kUnknown ? "unknown" : (std::to_string(percent) + " %").c_str());
  }
  return percent == kUnknown ? Fail("the backlight driver BKL1: cannot be opened or asked") : 0;
}

int Set(long long percent, bool store, bool json) {
  auto set = Export<SetFn>("SetBacklightIntensity");
  if (set == nullptr) return Fail("the library lacks SetBacklightIntensity");
  const unsigned previous = set(static_cast<int>(percent), store ? 1 : 0);
  if (json) {
    std::printf("{\"previous\": %u}\n", previous);
  } else {
    std::printf("previous: %u %%\n", previous);
  }
  return 0;
}

int Status(bool json) {
  auto status = Export<StatusFn>("GetBacklightStatus");
  if (status == nullptr) return Fail("the library lacks GetBacklightStatus");
  unsigned s[6] = {sizeof s, 0, 0, 0, 0, 0};
  if (status(s) != sizeof s) return Fail("GetBacklightStatus filled nothing");
  if (json) {
    std::printf(
        "{\"level\": %s, \"brightness\": %s, \"brightness_off\": %s, \"min\": %s, \"max\": %s}\n",
        JsonValue(s[1]).c_str(), JsonValue(s[2]).c_str(), JsonValue(s[3]).c_str(),
        JsonValue(s[4]).c_str(), JsonValue(s[5]).c_str());
  } else {
    std::printf(
        "level:          %s (%% of min..max)\nbrightness:     %s\nbrightness off: %s\n"
        "min:            %s\nmax:            %s\n",
        Value(s[1]).c_str(), Value(s[2]).c_str(), Value(s[3]).c_str(), Value(s[4]).c_str(),
        Value(s[5]).c_str());
  }
  return 0;
}

int Run(const Args& args) {
  bool json = false;
  bool store = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a == "--store") {
      store = true;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return UsageError(Self(), "which: get, set or status?");
  const std::string& what = words[0];
  if (store && what != "set") return UsageError(Self(), "--store goes with set");
  long long percent = 0;
  if (what == "set") {
    unsigned long long v = 0;
    if (words.size() != 2) return UsageError(Self(), "set takes one PERCENT");
    if (!ParseNumber(words[1], &v) || v > 100) {
      return UsageError(Self(), "PERCENT must be 0 to 100, not '" + words[1] + "'");
    }
    percent = static_cast<long long>(v);
  } else if (what == "get" || what == "status") {
    if (words.size() != 1) return UsageError(Self(), what + " takes no argument");
  } else {
    return UsageError(Self(), "unknown backlight command '" + what + "'");
  }
  if (!LoadLibrary()) return 1;
  if (what == "get") return Get(json);
  if (what == "set") return Set(percent, store, json);
  return Status(json);
}

const Command kCommand = {
    "backlight", "the backlight's brightness in percent, and its status", kUsage, Run,
    "  get: the driver's level in percent; set PERCENT: a new brightness (the\n"
    "  previous one is printed), --store also keeps it in the user's registry key\n"
    "  ControlPanel\\BackLight when that key exists; status: the driver's level as a\n"
    "  percentage of its MinBrightness..MaxBrightness range with the stored values.\n"};
const Command& Self() {
  return kCommand;
}
KESTRA_COMMAND({kCommand});

}  // namespace
}  // namespace kestra_tool
