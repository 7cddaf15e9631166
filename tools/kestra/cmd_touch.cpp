// kestra touch: the touch screen through the library, and on the simulated
// board as the codec's digitiser measures it.
#include <cstdio>
#include <string>

#include "board/codec.h"
#include "board/touch_driver.h"
#include "command.h"

namespace kestra_tool {
namespace {

constexpr unsigned kDefaultPressure = 2048;

struct Options {
  std::string state;
  bool no_wake = false;
  unsigned x = 0;
  unsigned y = 0;
  unsigned pressure = kDefaultPressure;
  bool json = false;
} o;

// kestra touch mask on|off [--no-wake]: MaskTouchEvents with bit 0 for on
// and bit 1 for --no-wake (the touch interrupt no longer wakes the module).
int Mask() {
  if (!LoadLibrary()) return kExitFailed;
  auto mask = NeedExport<unsigned(unsigned)>("MaskTouchEvents");
  if (mask == nullptr) return kExitFailed;
  const unsigned flags = (o.state == "on" ? 1u : 0u) | (o.no_wake ? 2u : 0u);
  const unsigned before = mask(flags);
  const bool masked = sim::board::TouchEventsMasked();
  if (o.json) return PrintJson({{"masked", masked}, {"was_masked", before != 0}});
  std::printf("touch events %s (were %s)\n", masked ? "masked" : "passed",
              before != 0 ? "masked" : "passed");
  return kExitDone;
}

// kestra touch press X Y [PRESSURE]: a finger on the screen; the digitiser's
// x, y and pressure channels measure these until release.
int Press() {
  if (!AttachBoard()) return kExitFailed;
  sim::board::PressTouch(o.x, o.y, o.pressure);
  return kExitDone;
}

int Release() {
  if (!AttachBoard()) return kExitFailed;
  sim::board::ReleaseTouch();
  return kExitDone;
}

// kestra touch show [--json]: the board's touch state.
int Show() {
  if (!AttachBoard()) return kExitFailed;
  const sim::board::TouchState t = sim::board::Touch();
  if (o.json) {
    return PrintJson({{"pressed", t.pressed}, {"x", t.x}, {"y", t.y}, {"pressure", t.pressure}});
  }
  if (t.pressed) {
    std::printf("pressed at %u, %u with pressure %u\n", t.x, t.y, t.pressure);
  } else {
    std::printf("released\n");
  }
  return kExitDone;
}

void AddTouch(CLI::App& app) {
  CLI::App* touch =
      AddGroup(app, "touch", "the touch screen through the library, and pressed on the board");
  touch->footer(
      "Read a press back through the library with kestra adc sample 0x1000 (x),\n"
      "0x1001 (y) and 0x1002 (pressure).");
  CLI::App* mask =
      AddCommand(*touch, "mask", "drop touch events in the touch driver, or pass them", Mask);
  mask->add_option("STATE", o.state, "on drops touch events, off passes them again")
      ->required()
      ->check(CLI::IsMember({"on", "off"}));
  mask->add_flag("--no-wake", o.no_wake,
                 "also stop the touch interrupt waking the module (when the registry names its "
                 "SysIntr)");
  AddJson(mask, &o.json);
  CLI::App* press =
      AddCommand(*touch, "press", "a finger on the simulated screen until release", Press);
  AddNumber(press, "X", &o.x, 0, 0xFFF, "12-bit ADC counts")->required();
  AddNumber(press, "Y", &o.y, 0, 0xFFF, "12-bit ADC counts")->required();
  AddNumber(press, "PRESSURE", &o.pressure, 0, 0xFFF, "12-bit ADC counts (default 2048)");
  AddCommand(*touch, "release", "lift the finger", Release);
  CLI::App* show = AddCommand(*touch, "show", "the board's touch state", Show);
  AddJson(show, &o.json);
}
KESTRA_COMMAND(AddTouch, "touch");

}  // namespace
}  // namespace kestra_tool
