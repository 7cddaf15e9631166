// kestra pins: every SODIMM pin of the board's variant and revision with its
// pad, GPIO and the function its mux register selects now.
#include <cstdio>
#include <string>

#include "board/memory_map.h"
#include "command.h"
#include "pads/pad_names_generated.h"
#include "pads/tables_generated.h"

namespace kestra_tool {
namespace {

using namespace kestra::pads;

struct View {
  const PadRow* rows;
  std::size_t row_count;
  const InputSelectRow* selects;
  std::size_t select_count;
  const PadNames* names;
  const char* table;
};

template <std::size_t R, std::size_t S, std::size_t N>
View MakeView(const PadRow (&rows)[R], const InputSelectRow (&selects)[S],
              const PadNames (&names)[N], const char* table) {
  return {rows, R, selects, S, names, table};
}

// The table the library builds for a variant.
View ViewFor(unsigned variant) {
  if (variant == 0x6D783671 || variant == 0x6D783664) {
    return MakeView(kRowsQ, kSelectsQ, kNamesQ, "Q (Quad/Dual)");
  }
  if (variant == 0x6D783678) return MakeView(kRowsX, kSelectsX, kNamesX, "X (SoloX)");
  return MakeView(kRowsU, kSelectsU, kNamesU, "U (DualLite/Solo)");
}

const char* ClassOf(unsigned code) {
  for (const kestra::pads::ClassName& c : kClassNames) {
    if (c.code_class == (code & 0xFF)) return c.name;
  }
  return "?";
}

unsigned EntryCode(const View& v, unsigned entry) {
  if (!IsInputSelectReference(entry)) return entry;
  for (std::size_t i = 0; i < v.select_count; ++i) {
    if (v.selects[i].number == InputSelectNumber(entry)) return v.selects[i].code;
  }
  return 0;
}

// The function a pad carries at alt, by name. An input that shares its ALT
// with an output (a UART's receive beside its transmit) is what the pad
// carries only while the input's select-input register takes this pad.
const char* FunctionName(const View& v, std::size_t index, unsigned alt) {
  const PadRow& row = v.rows[index];
  const PadNames& names = v.names[index];
  if (names.alt[alt][0] == 0) return "(none)";
  if (names.output[alt][0] == 0 || !IsInputSelectReference(row.alt[alt])) return names.alt[alt];
  for (std::size_t i = 0; i < v.select_count; ++i) {
    const InputSelectRow& s = v.selects[i];
    if (s.number != InputSelectNumber(row.alt[alt])) continue;
    const unsigned position = sim::board::Peek32(s.reg) & 7;
    return s.candidates[position] == row.slot ? names.alt[alt] : names.output[alt];
  }
  return names.alt[alt];
}

// "UART2_TX_DATA" shown as "UART2 TX_DATA": the unit, then its signal.
std::string Shown(const char* function) {
  std::string s = function;
  if (const std::size_t cut = s.find('_'); cut != std::string::npos && s[0] != '(') s[cut] = ' ';
  return s;
}

int Pins(const Args& args) {
  bool all = false;
  for (const std::string& a : args) {
    if (a != "--all") return Fail("pins takes only --all (also list pins without a pad)");
    all = true;
  }
  if (!LoadLibrary()) return 1;
  auto skew = Export<unsigned()>("GetProcessorSkew");
  auto version = Export<unsigned()>("GetModuleVersion");
  auto spin_gpio = Export<unsigned(unsigned)>("SPinGpio");
  auto spin_get = Export<unsigned(unsigned)>("SPinGpioGet");
  if (skew == nullptr || version == nullptr || spin_gpio == nullptr || spin_get == nullptr) {
    return Fail("the library lacks its pin exports");
  }
  const unsigned variant = skew();
  const View v = ViewFor(variant);
  std::printf("variant 0x%08X, version 0x%08X, table %s\n", variant, version(), v.table);
  std::printf("%-4s %-5s %-5s %-16s %-10s %-3s %-24s %-10s %-12s %s\n", "PIN", "GPIO", "", "PAD",
              "MUX", "ALT", "FUNCTION", "CODE", "CLASS", "DIR/LEVEL");
  int shown = 0;
  for (unsigned pin = 1; pin <= 213; ++pin) {
    const unsigned gpio = spin_gpio(pin);
    const PadRow* row = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; gpio != 0 && i < v.row_count; ++i) {
      if (GpioNumberOf(v.rows[i].alt[kGpioAlt]) == gpio) {
        row = &v.rows[i];
        index = i;
      }
    }
    if (row == nullptr) {
      if (all) std::printf("%-4u -\n", pin);
      continue;
    }
    const unsigned mux = sim::board::Peek32(row->mux);
    const unsigned alt = mux & 7;
    const unsigned code = EntryCode(v, row->alt[alt]);
    const std::string function = Shown(FunctionName(v, index, alt));
    const unsigned bank = gpio / 32, bit = gpio % 32;
    const unsigned gdir = sim::board::Peek32(0x0209C000 + (bank - 1) * 0x4000 + 4);
    char where[24];
    std::snprintf(where, sizeof where, "%u/%u", bank, bit);
    std::printf("%-4u %-5u %-5s %-16s 0x%08X %-3u %-24s 0x%08X %-12s %s %u\n", pin, gpio, where,
                v.names[index].pad, row->mux, alt, function.c_str(), code,
                code ? ClassOf(code) : "-", (gdir >> bit & 1) ? "out" : "in ", spin_get(pin));
    ++shown;
  }
  std::printf("%d pins with a pad\n", shown);
  return 0;
}

KESTRA_COMMAND({"pins", "every SODIMM pin with its pad, GPIO and current function",
                "kestra pins [--all]", Pins});

}  // namespace
}  // namespace kestra_tool
