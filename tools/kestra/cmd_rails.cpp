// kestra rails: every supply rail of the module with its number, name,
// kind, limits and step, the voltage its register is programmed to, read
// through the library as its rails read it (the PMIC over the library's I2C
// on the rails' bus, the on-chip regulators in the analog block it mapped),
// and the voltage the module actually delivers on it.
#include <cstdio>
#include <string>

#include "blocks.h"
#include "board/board.h"
#include "board/memory_map.h"
#include "board/power_supply.h"
#include "command.h"
#include "i2c_link.h"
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

// The bus the library's rails use: the session's bus on a fresh process.
constexpr int kRailBus = 2;

struct Rail {
  unsigned number;
  const char* name;
  unsigned kind;
  unsigned minimum;
  unsigned maximum;
  unsigned step;
  unsigned programmed;
  bool readable;  // false: the register could not be read (see why)
  unsigned delivered;
  const char* where;
};

// What the rail's register holds, read as the library's rail reads it; false
// when the device does not answer.
bool Programmed(const I2cExports& x, const RailPlace& p, unsigned* mv) {
  if (p.encoding == RailEncoding::kConstant) {
    *mv = p.constant;
    return true;
  }
  const unsigned char reg = static_cast<unsigned char>(p.reg);
  unsigned char value = 0;
  if (x.write_read(p.device, &reg, 1, &value, 1) == 0) return false;
  *mv = kestra::DecodeVoltage(p.encoding, value);
  return true;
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
  I2cExports x;
  if (!LoadI2c(&x)) return kExitFailed;
  const bool mx6x = sim::board::Config().variant == kVariantMx6x;
  std::vector<Rail> rails;
  std::vector<std::string> places;
  std::string why;  // the first rail that could not be read, and why
  places.reserve(sim::board::kRails);
  rails.push_back({0, "Power", kestra::kRailGeneric, 3300, 3300, 1, 3300, true,
                   sim::board::DeliveredMillivolts(0), "constant"});
  places.push_back("constant");
  {
    BusSession session(x, kRailBus);
    if (!session.locked()) return Fail(kI2cLockFailed);
    for (unsigned i = 0; i < 11; ++i) {
      const RailSpec& s = kestra::rails::kDeviceRails[i];
      const RailPlace& p = mx6x ? s.mx6x : s.usual;
      places.push_back(Where(p));
      unsigned mv = 0;
      const bool readable = Programmed(x, p, &mv);
      if (!readable && why.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "I2C device 0x%02X on bus %d does not answer (%s)",
                      p.device, kRailBus, s.name);
        why = text;
      }
      rails.push_back({i + 1, s.name, s.kind, s.minimum, s.maximum, s.step, mv, readable,
                       sim::board::DeliveredMillivolts(i + 1), nullptr});
    }
  }
  // The on-chip regulators: what the library's mapping of the analog block
  // holds; nothing when it could not map it.
  const std::string unmapped = UnmappedBlock({"ANALOG"});
  const bool analog = unmapped.empty();
  if (!analog && why.empty()) why = "the library could not map ANALOG (its on-chip regulators)";
  const std::uint32_t core =
      analog ? sim::board::Peek32(kAnalogPhysical + sim::board::kCoreRegulatorOffset) : 0;
  struct OnChip {
    const char* name;
    unsigned shift;
  };
  const OnChip on_chip[] = {{"VDD_ARM_CAP", sim::board::kArmTargetShift},
                            {"VDD_SOC_CAP", sim::board::kSocTargetShift}};
  for (unsigned i = 0; i < 2; ++i) {
    char where[48];
    const unsigned field = core >> on_chip[i].shift & 0x1F;
    std::snprintf(where, sizeof where, "core regulator [%u..%u] = %u%s", on_chip[i].shift + 4,
                  on_chip[i].shift, field, field == 31 ? " (bypass)" : "");
    places.push_back(analog ? where : "ANALOG not mapped");
    rails.push_back({12 + i, on_chip[i].name, kestra::kRailLinear, 800, 1300, 25,
                     analog ? kestra::DecodeVoltage(RailEncoding::kOnChip, field) : 0, analog,
                     sim::board::DeliveredMillivolts(12 + i), nullptr});
  }
  const int status = why.empty() ? kExitDone : kExitFailed;
  if (g_json) {
    Json list = Json::array();
    for (std::size_t i = 0; i < rails.size(); ++i) {
      const Rail& r = rails[i];
      list.push_back({{"number", r.number},
                      {"name", r.name},
                      {"kind", r.kind},
                      {"kind_name", KindName(r.kind)},
                      {"min", r.minimum},
                      {"max", r.maximum},
                      {"step", r.step},
                      {"programmed", r.readable ? Json(r.programmed) : Json(nullptr)},
                      {"delivered", r.delivered},
                      {"register", places[i]}});
    }
    PrintJson(list);
    return status == kExitDone ? status : Fail("rails: " + why);
  }
  std::printf("%-3s %-22s %-8s %11s %5s %11s %10s  %s\n", "#", "name", "kind", "limits mV", "step",
              "programmed", "delivered", "register");
  for (std::size_t i = 0; i < rails.size(); ++i) {
    const Rail& r = rails[i];
    char limits[24];
    std::snprintf(limits, sizeof limits, "%u-%u", r.minimum, r.maximum);
    char programmed[16] = "          ?";
    if (r.readable) std::snprintf(programmed, sizeof programmed, "%8u mV", r.programmed);
    std::printf("%-3u %-22s %-8s %11s %5u %11s %7u mV  %s\n", r.number, r.name, KindName(r.kind),
                limits, r.step, programmed, r.delivered, places[i].c_str());
  }
  return status == kExitDone ? status : Fail("rails: " + why + "; '?' marks what was not read");
}

void AddRails(CLI::App& app) {
  CLI::App* c =
      AddCommand(app, "rails", "the supply rails: limits, programmed and delivered voltage", Run);
  AddJson(c, &g_json);
  c->footer(
      "programmed: what the rail's register holds, read through the library as its\n"
      "rails read it (the PMIC over I2C bus 2, the on-chip regulators in the analog\n"
      "block the library mapped; an on-chip regulator in bypass reads 1475 mV);\n"
      "'?' when it cannot be read, and the command then fails (exit 1) after the\n"
      "table. delivered: what the module puts on the rail, measured on the board\n"
      "(in bypass, the voltage of the rail feeding it).");
}
KESTRA_COMMAND(AddRails, "rails");

}  // namespace
}  // namespace kestra_tool
