// Reads the pin map from the pad tables the library builds and the board's
// mux, select-input and GPIO registers.
#include "pin_view.h"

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
std::string Shown(const std::string& function) {
  std::string s = function;
  if (const std::size_t cut = s.find('_'); cut != std::string::npos && s[0] != '(') s[cut] = ' ';
  return s;
}

constexpr unsigned kGpio1Physical = 0x0209C000;
constexpr unsigned kGpioBankStride = 0x4000;
constexpr unsigned kGdir = 4;

}  // namespace

bool ReadPinMap(PinMap* map) {
  auto skew = NeedExport<unsigned()>("GetProcessorSkew");
  auto version = NeedExport<unsigned()>("GetModuleVersion");
  auto spin_gpio = NeedExport<unsigned(unsigned)>("SPinGpio");
  auto spin_get = NeedExport<unsigned(unsigned)>("SPinGpioGet");
  if (skew == nullptr || version == nullptr || spin_gpio == nullptr || spin_get == nullptr) {
    return false;
  }
  map->variant = skew();
  map->version = version();
  const View v = ViewFor(map->variant);
  map->table = v.table;
  map->pins.clear();
  for (unsigned pin = 1; pin <= 213; ++pin) {
    PinState p;
    p.pin = pin;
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
      map->pins.push_back(p);
      continue;
    }
    p.gpio = gpio;
    p.pad = v.names[index].pad;
    p.mux = row->mux;
    p.alt = sim::board::Peek32(row->mux) & 7;
    p.code = EntryCode(v, row->alt[p.alt]);
    p.code_class = p.code != 0 ? ClassOf(p.code) : "-";
    const std::string raw = FunctionName(v, index, p.alt);
    p.function = Shown(raw);
    p.holder = raw[0] == '(' ? "" : raw.substr(0, raw.find('_'));
    for (unsigned alt = 0; alt < kAltCount; ++alt) {
      // An input that shares its ALT with an output shows both.
      std::string choice = v.names[index].alt[alt][0] != 0 ? Shown(v.names[index].alt[alt]) : "";
      if (v.names[index].output[alt][0] != 0) choice += " / " + Shown(v.names[index].output[alt]);
      p.choices.push_back(choice);
    }
    const unsigned bank = gpio / 32, bit = gpio % 32;
    const unsigned gdir = sim::board::Peek32(kGpio1Physical + (bank - 1) * kGpioBankStride + kGdir);
    p.output = (gdir >> bit & 1) != 0;
    p.level = spin_get(pin);
    map->pins.push_back(p);
  }
  return true;
}

}  // namespace kestra_tool
