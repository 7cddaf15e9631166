// kestra cursor: the display driver's cursor through the library.
#include <cstdio>
#include <string>

#include "board/display_driver.h"
#include "command.h"

namespace kestra_tool {
namespace {

// state can only be "on" or "off", as the option's check refuses anything else before Cursor runs.
struct Options {
  std::string state;
  bool json = false;
} o;

int Cursor() {
  if (!LoadLibrary()) return kExitFailed;
  auto escape = NeedExport<int()>(o.state == "on" ? "CursorOn" : "CursorOff");
  if (escape == nullptr) return kExitFailed;
  const int result = escape();
  // Zero counts as a refusal just like a negative result; only a positive one goes on.
  if (result <= 0) {
    return Fail("the display driver refused the escape (" + std::to_string(result) + ")");
  }
  // Reports what the display driver now holds rather than the state asked for, so a call that
  // succeeds without effect shows up in the output.
  const bool visible = sim::board::Display().cursor_visible;
  if (o.json) return PrintJson({{"cursor_visible", visible}});
  std::printf("cursor %s\n", visible ? "shown" : "hidden");
  return kExitDone;
}

void AddCursor(CLI::App& app) {
  CLI::App* c =
      AddCommand(app, "cursor", "show or hide the display's cursor through the library", Cursor);
  c->add_option("STATE", o.state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  AddJson(c, &o.json);
}
KESTRA_COMMAND(AddCursor, "cursor");

}  // namespace
}  // namespace kestra_tool
