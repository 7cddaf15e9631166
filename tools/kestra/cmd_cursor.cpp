// kestra cursor: the display driver's cursor through the library.
#include <cstdio>
#include <string>

#include "board/display_driver.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "cursor") return c;
  }
  static const Command none{"cursor", "", "", nullptr};
  return none;
}

int Cursor(const Args& all) {
  bool json = false;
  Args args;
  for (const std::string& a : all) {
    if (a == "--json") {
      json = true;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
    return UsageError(Self(), "cursor takes on or off");
  }
  if (!LoadLibrary()) return 1;
  auto escape = Export<int()>(args[0] == "on" ? "CursorOn" : "CursorOff");
  if (escape == nullptr) return Fail("the library lacks its cursor exports");
  const int result = escape();
  if (result <= 0)
    return Fail("the display driver refused the escape (" + std::to_string(result) + ")");
  const bool visible = sim::board::Display().cursor_visible;
  if (json) {
    std::printf("{\"cursor_visible\": %s}\n", visible ? "true" : "false");
  } else {
    std::printf("cursor %s\n", visible ? "shown" : "hidden");
  }
  return 0;
}

KESTRA_COMMAND({"cursor", "show or hide the display's cursor through the library",
                "kestra cursor on|off [--json]", Cursor});

}  // namespace
}  // namespace kestra_tool
