// kestra touch: the touch screen through the library. Each subcommand is a
// row of the table below.
#include <cstdio>
#include <string>

#include "board/touch_driver.h"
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

struct Subcommand {
  const char* name;
  int (*run)(const Args& args);
};
constexpr Subcommand kSubcommands[] = {
    {"mask", Mask},
};

int Touch(const Args& args) {
  if (args.empty()) return UsageError(Self(), "a subcommand is needed");
  for (const Subcommand& s : kSubcommands) {
    if (args[0] == s.name) return s.run(Args(args.begin() + 1, args.end()));
  }
  return UsageError(Self(), "unknown subcommand '" + args[0] + "'");
}

KESTRA_COMMAND({"touch", "the touch screen through the library",
                "kestra touch mask on|off [--no-wake] [--json]", Touch,
                "  mask on drops touch events in the touch driver, off passes them again;\n"
                "  --no-wake also stops the touch interrupt waking the module (when the\n"
                "  registry names its SysIntr).\n"});

}  // namespace
}  // namespace kestra_tool
