// kestra touch: the touch screen through the library.
#include <cstdio>
#include <string>

#include "board/touch_driver.h"
#include "command.h"

namespace kestra_tool {
namespace {

struct MaskOptions {
  std::string state;
  bool no_wake = false;
  bool json = false;
} mask_options;

// kestra touch mask on|off [--no-wake]: MaskTouchEvents with bit 0 for on
// and bit 1 for --no-wake (the touch interrupt no longer wakes the module).
int Mask() {
  if (!LoadLibrary()) return kExitFailed;
  auto mask = NeedExport<unsigned(unsigned)>("MaskTouchEvents");
  if (mask == nullptr) return kExitFailed;
  const unsigned flags = (mask_options.state == "on" ? 1u : 0u) | (mask_options.no_wake ? 2u : 0u);
  const unsigned before = mask(flags);
  const bool masked = sim::board::TouchEventsMasked();
  if (mask_options.json) return PrintJson({{"masked", masked}, {"was_masked", before != 0}});
  std::printf("touch events %s (were %s)\n", masked ? "masked" : "passed",
              before != 0 ? "masked" : "passed");
  return kExitDone;
}

void AddTouch(CLI::App& app) {
  CLI::App* touch = AddGroup(app, "touch", "the touch screen through the library");
  CLI::App* mask =
      AddCommand(*touch, "mask", "drop touch events in the touch driver, or pass them", Mask);
  mask->add_option("STATE", mask_options.state, "on drops touch events, off passes them again")
      ->required()
      ->check(CLI::IsMember({"on", "off"}));
  mask->add_flag("--no-wake", mask_options.no_wake,
                 "also stop the touch interrupt waking the module (when the registry names its "
                 "SysIntr)");
  AddJson(mask, &mask_options.json);
}
KESTRA_COMMAND(AddTouch);

}  // namespace
}  // namespace kestra_tool
