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

// All ones stands for a value that could not be had. Value and JsonValue turn it into "unknown"
// and null, so it is not shown as 4294967295.
constexpr unsigned kUnknown = 0xFFFFFFFF;
std::string Value(unsigned v) {
  return v == kUnknown ? "unknown" : std::to_string(v);
}
Json JsonValue(unsigned v) {
  return v == kUnknown ? Json(nullptr) : Json(v);
}

// The library has to be loaded before an export is looked up, and a missing export ends the
// command before anything is called.
int Get(bool json) {
  if (!LoadLibrary()) return kExitFailed;
  auto get = NeedExport<GetFn>("GetBacklightIntensity");
  if (get == nullptr) return kExitFailed;
  const unsigned percent = get();
  if (percent == kUnknown) return Fail("the backlight driver BKL1: cannot be opened or asked");
  if (json) {
    PrintJson({{"percent", percent}});
  } else {
    std::printf("%s\n", percent == kUnknown ? "unknown" : (std::to_string(percent) + " %").c_str());
  }
  return kExitDone;
}

// Both exports are needed before anything changes: get only to test that the driver answers, set
// to do the work.
int Set(long long percent, bool store, bool json) {
  if (!LoadLibrary()) return kExitFailed;
  auto set = NeedExport<SetFn>("SetBacklightIntensity");
  auto get = NeedExport<GetFn>("GetBacklightIntensity");
  if (set == nullptr || get == nullptr) return kExitFailed;
  // SetBacklightIntensity answers 0 for a driver it could not reach, the
  // same as a previous brightness of 0: ask the driver first.
  if (get() == kUnknown) {
    return Fail(
        "the backlight driver BKL1: cannot be opened or asked; the brightness is unchanged");
  }
  // The result is the brightness before the change, which is what gets printed; the 1 asks for the
  // new value to be stored as well.
  const unsigned previous = set(static_cast<int>(percent), store ? 1 : 0);
  if (json) return PrintJson({{"previous", previous}});
  std::printf("previous: %u %%\n", previous);
  return kExitDone;
}

// Reads the status record as six words: its size, then level, brightness, brightness off, minimum
// and maximum.
int Status(bool json) {
  if (!LoadLibrary()) return kExitFailed;
  auto status = NeedExport<StatusFn>("GetBacklightStatus");
  if (status == nullptr) return kExitFailed;
  // The first word tells the export how large the record is, 6 * 4 = 24 bytes. The same number as
  // the result means it was filled; any other is taken as failure.
  unsigned s[6] = {sizeof s, 0, 0, 0, 0, 0};
  if (status(s) != sizeof s) return Fail("GetBacklightStatus filled nothing");
  if (json) {
    // Each field may be unknown by itself, so one missing value gives a null and the others still
    // print.
    PrintJson({{"level", JsonValue(s[1])},
               {"brightness", JsonValue(s[2])},
               {"brightness_off", JsonValue(s[3])},
               {"min", JsonValue(s[4])},
               {"max", JsonValue(s[5])}});
  } else {
    std::printf(
        "level:          %s (%% of min..max)\nbrightness:     %s\nbrightness off: %s\n"
        "min:            %s\nmax:            %s\n",
        Value(s[1]).c_str(), Value(s[2]).c_str(), Value(s[3]).c_str(), Value(s[4]).c_str(),
        Value(s[5]).c_str());
  }
  return kExitDone;
}

struct Options {
  unsigned percent = 0;
  bool store = false;
  bool json = false;
} o;

void AddBacklight(CLI::App& app) {
  CLI::App* backlight =
      AddGroup(app, "backlight", "the backlight's brightness in percent, and its status");
  // The callbacks read o when they run, after parsing has filled it; nothing is copied at
  // registration, when o still holds its defaults.
  CLI::App* get =
      AddCommand(*backlight, "get", "the driver's level in percent", [] { return Get(o.json); });
  AddJson(get, &o.json);
  CLI::App* set = AddCommand(*backlight, "set", "a new brightness; the previous one is printed",
                             [] { return Set(o.percent, o.store, o.json); });
  // The limit of 100 is what makes the cast to int in Set lossless.
  AddNumber(set, "PERCENT", &o.percent, 0, 100, "0 to 100")->required();
  set->add_flag("--store", o.store,
                "also keep it in the user's registry key ControlPanel\\BackLight when that key "
                "exists");
  AddJson(set, &o.json);
  CLI::App* status = AddCommand(
      *backlight, "status",
      "the driver's level as a percentage of MinBrightness..MaxBrightness, with the stored values",
      [] { return Status(o.json); });
  AddJson(status, &o.json);
}
KESTRA_COMMAND(AddBacklight, "backlight");

}  // namespace
}  // namespace kestra_tool
