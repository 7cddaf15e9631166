// kestra rails: every supply rail of the module with its number, name,
// kind, limits and step, the voltage its register is programmed to and the
// voltage the module actually delivers on it.
#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/i2c_bus.h"
#include "board/memory_map.h"
#include "board/power_supply.h"
#include "command.h"
#include "power/rail_encodings.h"
#include "power/rail_table.h"

namespace kestra_tool {
namespace {

using kestra::RailEncoding;
using kestra::RailPlace;
using kestra::RailSpec;

// Gathers the module's fourteen rails into one list and prints it as a table or JSON. Run attaches
// the board without loading the library and reads the registers directly. Rail 0 is a fixed row,
// rails 1 to 11 come from kDeviceRails, and 12 and 13 from two fields of the core regulator
// register. The rows and their register texts grow in step in two vectors, because the output
// pairs them by index. The programmed voltage is decoded from the register, while the delivered
// one is asked of the board by rail number.
constexpr unsigned kVariantMx6x = 0x6D783678;
constexpr unsigned kAnalogPhysical = 0x020C8000;

// One output row, with limits, step and voltages in millivolts.
struct Rail {
  unsigned number;
  const char* name;
  unsigned kind;
  unsigned minimum;
  unsigned maximum;
  unsigned step;
  unsigned programmed;
  unsigned delivered;
  const char* where;
};

// What the rail's register holds, read as the library's rail reads it.
unsigned Programmed(const RailPlace& p) {
  // A constant rail has no register to read, so it must return before a chip is chosen.
  if (p.encoding == RailEncoding::kConstant) return p.constant;
  // Any device other than the PMIC is taken to be the regulator, so a third device in the rail
  // table would need a case here.
  const auto chip = p.device == kestra::kPmicDevice ? sim::board::I2cChip::kPmic
                                                    : sim::board::I2cChip::kRegulator;
  return kestra::DecodeVoltage(p.encoding,
                               sim::board::PeekI2cRegister(chip, static_cast<std::uint8_t>(p.reg)));
}

std::string Where(const RailPlace& p) {
  if (p.encoding == RailEncoding::kConstant) return "constant";
  char text[48];
  // The suffix tells apart registers whose voltage can be read but not set.
  std::snprintf(text, sizeof text, "I2C 0x%02X reg 0x%02X%s", p.device, p.reg,
                p.readOnly ? " (read only)" : "");
  return text;
}

const char* KindName(unsigned kind) {
  switch (kind) {
    case kestra::kRailGeneric:
      return "generic";
    case kestra::kRailMain:
      return "main";
    case kestra::kRailFixed:
      return "fixed";
    case kestra::kRailLinear:
      return "ldo";
  }
  // A kind outside the four known ones still prints a row instead of stopping the listing.
  return "?";
}

bool g_json = false;

int Run() {
  if (!AttachBoard()) return kExitFailed;
  const bool mx6x = sim::board::Config().variant == kVariantMx6x;
  // Read once, so both on-chip rails are decoded from the same register value.
  const std::uint32_t core = sim::board::Peek32(kAnalogPhysical + sim::board::kCoreRegulatorOffset);
  std::vector<Rail> rails;
  std::vector<std::string> places;
  places.reserve(sim::board::kRails);
  rails.push_back({0, "Power", kestra::kRailGeneric, 3300, 3300, 1, 3300,
                   sim::board::DeliveredMillivolts(0), "constant"});
  places.push_back("constant");
  for (unsigned i = 0; i < 11; ++i) {
    const RailSpec& s = kestra::rails::kDeviceRails[i];
    // Each rail has two possible places, and the board's variant decides which register is read.
    const RailPlace& p = mx6x ? s.mx6x : s.usual;
    places.push_back(Where(p));
    // Number 0 is taken by the Power row, so table entry i is rail i + 1, both in the row and in
    // the delivered-voltage query.
    rails.push_back({i + 1, s.name, s.kind, s.minimum, s.maximum, s.step, Programmed(p),
                     sim::board::DeliveredMillivolts(i + 1), nullptr});
  }
  struct OnChip {
    const char* name;
    unsigned shift;
  };
  const OnChip on_chip[] = {{"VDD_ARM_CAP", sim::board::kArmTargetShift},
                            {"VDD_SOC_CAP", sim::board::kSocTargetShift}};
  for (unsigned i = 0; i < 2; ++i) {
    char where[48];
    // The shift binds tighter than the mask, so this takes the five bits from the shift upwards:
    // low bits 10110 after shifting give 22. The value 31 means bypass, where programmed reads
    // 1475 mV and delivered follows the feeding rail.
    const unsigned field = core >> on_chip[i].shift & 0x1F;
    std::snprintf(where, sizeof where, "core regulator [%u..%u] = %u%s", on_chip[i].shift + 4,
                  on_chip[i].shift, field, field == 31 ? " (bypass)" : "");
    places.push_back(where);
    // These two continue the numbering after the eleven device rails, as 12 and 13.
    rails.push_back({12 + i, on_chip[i].name, kestra::kRailLinear, 800, 1300, 25,
                     kestra::DecodeVoltage(RailEncoding::kOnChip, field),
                     sim::board::DeliveredMillivolts(12 + i), nullptr});
  }
  if (g_json) {
    Json list = Json::array();
    // Walks by index because places[i] belongs to rails[i]; sorting or filtering one vector alone
    // would attach the wrong register.
    for (std::size_t i = 0; i < rails.size(); ++i) {
      const Rail& r = rails[i];
      list.push_back({{"number", r.number},
                      {"name", r.name},
                      {"kind", r.kind},
                      {"kind_name", KindName(r.kind)},
                      {"min", r.minimum},
                      {"max", r.maximum},
                      {"step", r.step},
                      {"programmed", r.programmed},
                      {"delivered", r.delivered},
                      {"register", places[i]}});
    }
    return PrintJson(list);
  }
  std::printf("%-3s %-22s %-8s %11s %5s %11s %10s  %s\n", "#", "name", "kind", "limits mV", "step",
              "programmed", "delivered", "register");
  for (std::size_t i = 0; i < rails.size(); ++i) {
    const Rail& r = rails[i];
    // Joined into one text first so that the pair can be right-aligned as a single column. Two
    // 32-bit numbers, the dash and the terminator need at most 22 characters.
    char limits[24];
    std::snprintf(limits, sizeof limits, "%u-%u", r.minimum, r.maximum);
    std::printf("%-3u %-22s %-8s %11s %5u %8u mV %7u mV  %s\n", r.number, r.name, KindName(r.kind),
                limits, r.step, r.programmed, r.delivered, places[i].c_str());
  }
  return kExitDone;
}

void AddRails(CLI::App& app) {
  CLI::App* c =
      AddCommand(app, "rails", "the supply rails: limits, programmed and delivered voltage", Run);
  AddJson(c, &g_json);
  c->footer(
      "programmed: what the rail's register holds, read as the library reads it\n"
      "(an on-chip regulator in bypass reads 1475 mV); delivered: what the module\n"
      "puts on the rail (in bypass, the voltage of the rail feeding it).");
}
KESTRA_COMMAND(AddRails, "rails");

}  // namespace
}  // namespace kestra_tool
