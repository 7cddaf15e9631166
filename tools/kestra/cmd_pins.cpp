// kestra pins: every SODIMM pin of the board's variant and revision with its
// pad, GPIO, the function its mux register selects now and the interface
// holding it; one pin with every function it can take; the map drawn as SVG.
#include <cstdio>
#include <string>

#include "command.h"
#include "file_io.h"
#include "pin_svg.h"
#include "pin_view.h"

namespace kestra_tool {
namespace {

// Reads the pin map once through the library and prints it in one form. Pins loads the library
// with the two register blocks it needs, fills a PinMap, then tries the forms in a fixed order:
// the drawing, a single pin, the JSON list, the table. The command line fills the shared options o
// before Pins runs, and OnePin reads them too. PinJson serves both the single pin and the list, so
// their objects have the same shape, and throughout a GPIO of 0 means a pin without a pad.
struct Options {
  unsigned pin = 0;
  bool all = false;
  bool wide = false;
  bool json = false;
  std::string svg;
} o;

// The interfaces the pin can be given to, by their units: "SD3 UART2".
std::string Units(const PinState& p) {
  std::string units;
  for (const std::string& choice : p.choices) {
    // The unit is the text before the first space; without a space, find gives npos and substr
    // keeps the whole choice.
    const std::string unit = choice.substr(0, choice.find(' '));
    // An ALT without a function gives an empty unit. The rfind from position 0 matches only at the
    // start, so it tests for a prefix.
    if (unit.empty() || unit.rfind("GPIO", 0) == 0) continue;
    // The spaces on both sides make this a whole-word search: with "UART12" already listed,
    // "UART1" is still added, as " UART1 " does not occur in " UART12 ".
    if ((" " + units + " ").find(" " + unit + " ") != std::string::npos) continue;
    units += (units.empty() ? "" : " ") + unit;
  }
  return units.empty() ? "-" : units;
}

// A pin without a pad gives only two keys, with a null gpio, so a reader of the JSON must test
// gpio before using the others.
Json PinJson(const PinState& p) {
  if (p.gpio == 0) return {{"pin", p.pin}, {"gpio", nullptr}};
  Json choices = Json::array();
  for (unsigned alt = 0; alt < p.choices.size(); ++alt) {
    // Empty slots are skipped, so a function's position in the array may differ from its ALT
    // number; each entry carries its own alt.
    if (!p.choices[alt].empty()) choices.push_back({{"alt", alt}, {"function", p.choices[alt]}});
  }
  return {{"pin", p.pin},
          {"gpio", p.gpio},
          {"bank", p.gpio / 32},
          {"line", p.gpio % 32},
          {"pad", p.pad},
          {"mux", p.mux},
          {"alt", p.alt},
          {"function", p.function},
          {"holder", p.holder.empty() ? Json(nullptr) : Json(p.holder)},
          {"code", p.code},
          {"class", p.code_class},
          {"direction", p.output ? "out" : "in"},
          {"level", p.level},
          {"functions", choices}};
}

int OnePin(const PinMap& map, const PinState& p) {
  // JSON comes before the pad check: a pin without a pad is an answer with a null gpio there, but
  // a failure in the text form.
  if (o.json) return PrintJson(PinJson(p));
  if (p.gpio == 0) return Fail("pin " + std::to_string(p.pin) + " has no pad on this module");
  std::printf("pin %u: pad %s, GPIO %u (bank %u line %u), table %s\n", p.pin, p.pad.c_str(), p.gpio,
              p.gpio / 32, p.gpio % 32, map.table.c_str());
  std::printf("now      ALT%u %s, held by %s; %s, level %u\n", p.alt, p.function.c_str(),
              p.holder.empty() ? "nothing" : p.holder.c_str(), p.output ? "output" : "input",
              p.level);
  std::printf("can take:\n");
  for (unsigned alt = 0; alt < p.choices.size(); ++alt) {
    if (p.choices[alt].empty()) continue;
    std::printf("  %s ALT%u  %s\n", alt == p.alt ? "*" : " ", alt, p.choices[alt].c_str());
  }
  return kExitDone;
}

int Pins() {
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return kExitFailed;
  PinMap map;
  if (!ReadPinMap(&map)) return kExitFailed;
  if (!o.svg.empty()) {
    std::string why;
    if (!WriteOutput(o.svg, PinMapSvg(map), &why)) return Fail(why);
    // With the drawing on standard output, the line below would end up inside the SVG.
    if (IsStandardStream(o.svg)) return kExitDone;
    std::printf("wrote %s: the %zu pins of the SODIMM edge\n", o.svg.c_str(), std::size_t{200});
    return kExitDone;
  }
  // 0 stands for no PIN given; the argument's range starts at 1.
  if (o.pin != 0) {
    for (const PinState& p : map.pins) {
      if (p.pin == o.pin) return OnePin(map, p);
    }
    return UsageError("no pin " + std::to_string(o.pin) + " (1 to 213)");
  }
  if (o.json) {
    Json pins = Json::array();
    for (const PinState& p : map.pins) {
      if (p.gpio != 0 || o.all) pins.push_back(PinJson(p));
    }
    return PrintJson(
        {{"variant", map.variant}, {"version", map.version}, {"table", map.table}, {"pins", pins}});
  }
  std::printf("variant 0x%08X, version 0x%08X, table %s\n", map.variant, map.version,
              map.table.c_str());
  // The default view fits in 100 columns; --wide adds the registers and
  // codes behind each pin.
  constexpr std::size_t kColumns = 100;
  if (o.wide) {
    std::printf("%-4s %-5s %-5s %-16s %-10s %-3s %-24s %-8s %-10s %-12s %-9s %s\n", "PIN", "GPIO",
                "", "PAD", "MUX", "ALT", "FUNCTION", "HOLDER", "CODE", "CLASS", "DIR/LEVEL",
                "CAN TAKE");
  } else {
    std::printf("%-4s %-5s %-16s %-3s %-22s %-8s %-6s %s\n", "PIN", "GPIO", "PAD", "ALT",
                "FUNCTION", "HOLDER", "DIR", "CAN TAKE");
  }
  // Counts only pins with a pad, so the rows --all adds do not change the total.
  int shown = 0;
  for (const PinState& p : map.pins) {
    if (p.gpio == 0) {
      if (o.all) std::printf("%-4u -\n", p.pin);
      continue;
    }
    char where[24];
    std::snprintf(where, sizeof where, "%u/%u", p.gpio / 32, p.gpio % 32);
    ++shown;
    if (o.wide) {
      std::printf("%-4u %-5u %-5s %-16s 0x%08X %-3u %-24s %-8s 0x%08X %-12s %s %-5u %s\n", p.pin,
                  p.gpio, where, p.pad.c_str(), p.mux, p.alt, p.function.c_str(),
                  p.holder.empty() ? "-" : p.holder.c_str(), p.code, p.code_class.c_str(),
                  p.output ? "out" : "in ", p.level, Units(p).c_str());
      continue;
    }
    char line[256];
    // A row too long for the buffer is cut at 255 characters, still over kColumns, so it gets its
    // dots below.
    std::snprintf(line, sizeof line, "%-4u %-5s %-16s %-3u %-22s %-8s %-3s %-2u %s", p.pin, where,
                  p.pad.c_str(), p.alt, p.function.c_str(),
                  p.holder.empty() ? "-" : p.holder.c_str(), p.output ? "out" : "in", p.level,
                  Units(p).c_str());
    std::string text = line;
    // A row of exactly 100 characters stays whole; one of 101 keeps its first 97 and gains three
    // dots.
    if (text.size() > kColumns) text = text.substr(0, kColumns - 3) + "...";
    std::printf("%s\n", text.c_str());
  }
  std::printf("%d pins with a pad\n", shown);
  return kExitDone;
}

void AddPins(CLI::App& app) {
  CLI::App* c = AddCommand(
      app, "pins", "every SODIMM pin with its pad, GPIO, current function and holder", Pins);
  AddNumber(c, "PIN", &o.pin, 1, 213, "one pin, with every function it can take");
  c->add_flag("--all", o.all, "also list the pins without a pad");
  c->add_flag("--wide", o.wide,
              "also the GPIO number, mux register, function code and class (over 100 columns)");
  // Kept so that --svg can exclude it: Pins handles the drawing first and would never reach the
  // JSON.
  CLI::Option* json = AddJson(c, &o.json);
  c->add_option("--svg", o.svg,
                "draw the SODIMM edge to FILE (- for standard output), each pin coloured by what "
                "it carries now")
      ->type_name("FILE")
      ->excludes(json);
  c->footer(
      "GPIO is bank/line; DIR the direction and level. The list fits in 100 columns\n"
      "(CAN TAKE cut with ... where longer); --wide shows every column in full.\n"
      "HOLDER is the interface whose function the pin's mux selects now (a GPIO bank\n"
      "when the pin is a GPIO); CAN TAKE the interfaces its other functions belong to\n"
      "(kestra pins PIN lists them). Pins 201 to 213 are module-internal signals.");
}
KESTRA_COMMAND(AddPins, "pins");

}  // namespace
}  // namespace kestra_tool
