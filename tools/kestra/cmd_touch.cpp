// kestra touch: the touch screen on the simulated board, as the codec's
// digitiser measures it. Each action is a row of the table below, so that
// further actions are added as rows.
#include <cstdio>

#include "board/codec.h"
#include "codec_link.h"

namespace kestra_tool {
namespace {

constexpr const char* kUsage =
    "kestra touch press X Y [PRESSURE] | release | show [--json]\n"
    "  X, Y and PRESSURE are 12-bit ADC counts (0 to 0xFFF; PRESSURE 2048 if not given)";

constexpr const char* kHelp =
    "press puts a finger on the screen at X, Y: the digitiser's x, y and pressure\n"
    "channels measure these until release. show prints the board's touch state.\n"
    "Read it back through the library with kestra adc sample 0x1000 (x), 0x1001 (y)\n"
    "and 0x1002 (pressure).\n";

constexpr unsigned kDefaultPressure = 2048;

const Command& Self();

struct Action {
  const char* name;
  unsigned min_words;  // after the action's name
  unsigned max_words;
  bool json;  // prints data, so takes --json
  int (*run)(const Args& words, bool json);
};

int Press(const Args& words, bool) {
  unsigned v[3] = {0, 0, kDefaultPressure};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!ParseLimited(words[i], 0xFFF, &v[i])) {
      return UsageError(Self(), "bad value '" + words[i] + "' (0 to 0xFFF)");
    }
  }
  if (!AttachBoard()) return 1;
  sim::board::PressTouch(v[0], v[1], v[2]);
  return 0;
}

int Release(const Args&, bool) {
  if (!AttachBoard()) return 1;
  sim::board::ReleaseTouch();
  return 0;
}

int Show(const Args&, bool json) {
  if (!AttachBoard()) return 1;
  const sim::board::TouchState t = sim::board::Touch();
  if (json) {
    std::printf("{\"pressed\": %s, \"x\": %u, \"y\": %u, \"pressure\": %u}\n",
                t.pressed ? "true" : "false", t.x, t.y, t.pressure);
  } else if (t.pressed) {
    std::printf("pressed at %u, %u with pressure %u\n", t.x, t.y, t.pressure);
  } else {
    std::printf("released\n");
  }
  return 0;
}

constexpr Action kActions[] = {
    {"press", 2, 3, false, Press},
    {"release", 0, 0, false, Release},
    {"show", 0, 0, true, Show},
};

int Run(const Args& arguments) {
  Args args = arguments;
  const bool json = TakeJson(&args);
  if (args.empty()) return UsageError(Self(), "an action is needed");
  for (const Action& a : kActions) {
    if (args[0] != a.name) continue;
    const Args words(args.begin() + 1, args.end());
    if (words.size() < a.min_words || words.size() > a.max_words) {
      return UsageError(Self(), std::string("wrong number of arguments for ") + a.name);
    }
    if (json && !a.json)
      return UsageError(Self(), std::string("--json does not go with ") + a.name);
    return a.run(words, json);
  }
  return UsageError(Self(), "unknown action '" + args[0] + "'");
}

KESTRA_COMMAND({"touch", "press or release the touch screen on the simulated board", kUsage, Run,
                kHelp});

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "touch") return c;
  }
  static const Command none{"touch", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
