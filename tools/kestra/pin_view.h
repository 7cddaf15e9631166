// Every SODIMM pin of the board's variant and revision as the hardware holds
// it now: its pad, GPIO, the function its mux register selects, the interface
// that holds it and the functions it can take. Shared by kestra pins, its
// drawing and kestra iface's report of what it routed.
#pragma once

#include <string>
#include <vector>

namespace kestra_tool {

struct PinState {
  unsigned pin = 0;
  unsigned gpio = 0;  // 0: the pin has no pad on this module
  std::string pad;
  unsigned mux = 0;  // physical address of the mux register
  unsigned alt = 0;
  std::string function;  // "UART2 TX_DATA", "(none)"
  std::string holder;    // the interface holding the pin: "UART2", "GPIO4", "" when none
  unsigned code = 0;
  std::string code_class;            // "uart", "-"
  std::vector<std::string> choices;  // by ALT: the functions the pad can take ("" for none)
  bool output = false;
  unsigned level = 0;
};

struct PinMap {
  unsigned variant = 0;
  unsigned version = 0;
  std::string table;           // "U (DualLite/Solo)"
  std::vector<PinState> pins;  // pins 1 to 213, those without a pad too
};

// Reads the map through the library's exports and the board's registers.
// False after printing why (the library not loaded or an export missing).
bool ReadPinMap(PinMap* map);

}  // namespace kestra_tool
