// kestra touch: the touch screen through the library, and on the simulated
// board as the codec's digitiser measures it. Each subcommand is a row of the
// table below.
#include <cstdio>
#include <string>

#include "board/codec.h"
#include "board/touch_driver.h"
#include "codec_link.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "touch") return c;
  }
  static const Command none{"touch", "", "", nullptr};
  return none;
}

// kestra touch mask on|off [--no-wake]: MaskTouchEvents with bit 0 for on
// and bit 1 for --no-wake (the touch interrupt no longer wakes the module).
int Mask(const Args& args) {
  bool no_wake = false;
  bool json = false;
  Args words;
  for (const std::string& a : args) {
    if (a == "--no-wake") {
      no_wake = true;
    } else if (a == "--json") {
      json = true;
    } else {
      words.push_back(a);
    }
  }
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
    return UsageError(Self(), "touch mask takes on or off");
  }
  if (!LoadLibrary()) return 1;
  auto mask = Export<unsigned(unsigned)>("MaskTouchEvents");
  if (mask == nullptr) return Fail("the library lacks MaskTouchEvents");
  const unsigned flags = (words[0] == "on" ? 1u : 0u) | (no_wake ? 2u : 0u);
  const unsigned before = mask(flags);
  const bool masked = sim::board::TouchEventsMasked();
  if (json) {
    std::printf("{\"masked\": %s, \"was_masked\": %s}\n", masked ? "true" : "false",
                before != 0 ? "true" : "false");
  } else {
    std::printf("touch events %s (were %s)\n", masked ? "masked" : "passed",
                before != 0 ? "masked" : "passed");
  }
  return 0;
}

constexpr unsigned kDefaultPressure = 2048;

// kestra touch press X Y [PRESSURE]: a finger on the screen; the digitiser's
// x, y and pressure channels measure these until release.
int Press(const Args& args) {
  if (args.size() < 2 || args.size() > 3) {
    return UsageError(Self(), "touch press takes X, Y and an optional PRESSURE");
  }
  unsigned v[3] = {0, 0, kDefaultPressure};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ParseLimited(args[i], 0xFFF, &v[i])) {
      return UsageError(Self(), "bad value '" + args[i] + "' (0 to 0xFFF)");
    }
  }
  if (!AttachBoard()) return 1;
  sim::board::PressTouch(v[0], v[1], v[2]);
  return 0;
}

int Release(const Args& args) {
  if (!args.empty()) return UsageError(Self(), "touch release takes no arguments");
  if (!AttachBoard()) return 1;
  sim::board::ReleaseTouch();
  return 0;
}

// kestra touch show [--json]: the board's touch state.
int Show(const Args& arguments) {
  Args args = arguments;
  const bool json = TakeJson(&args);
  if (!args.empty()) return UsageError(Self(), "touch show takes only --json");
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

struct Subcommand {
  const char* name;
  int (*run)(const Args& args);
};
constexpr Subcommand kSubcommands[] = {
    {"mask", Mask},
    {"press", Press},
    {"release", Release},
    {"show", Show},
};

int Touch(const Args& args) {
  if (args.empty()) return UsageError(Self(), "a subcommand is needed");
  for (const Subcommand& s : kSubcommands) {
    if (args[0] == s.name) return s.run(Args(args.begin() + 1, args.end()));
  }
  return UsageError(Self(), "unknown subcommand '" + args[0] + "'");
}

KESTRA_COMMAND({"touch", "the touch screen through the library, and pressed on the board",
                "kestra touch mask on|off [--no-wake] [--json] | press X Y [PRESSURE] | release | "
                "show [--json]",
                Touch,
                "  mask on drops touch events in the touch driver, off passes them again;\n"
                "  --no-wake also stops the touch interrupt waking the module (when the\n"
                "  registry names its SysIntr).\n"
                "  press puts a finger on the simulated screen at X, Y (12-bit ADC counts,\n"
                "  0 to 0xFFF; PRESSURE 2048 if not given) until release; show prints the\n"
                "  board's touch state. Read it back through the library with kestra adc\n"
                "  sample 0x1000 (x), 0x1001 (y) and 0x1002 (pressure).\n"});

}  // namespace
}  // namespace kestra_tool
