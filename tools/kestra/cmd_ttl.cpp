// kestra ttl: the TTL port through the library, and the levels the outside
// world drives on its pins. Every run is a new process, and opening the port
// clears its outputs: set, setbit and clrbit start from 0.
#include <cstdio>
#include <string>

#include "board/ttl_port.h"
#include "command.h"

namespace kestra_tool {
namespace {

using ReadFn = unsigned(unsigned, unsigned);
using WriteFn = int(unsigned, unsigned);

struct Action {
  const char* name;
  const char* library_name;
  const char* summary;
  bool writes;
  bool bit;  // the value is a bit number
};
constexpr Action kActions[] = {
    {"get", "Get_TTLPort", "the levels on the port's pins", false, false},
    {"out", "Get_TTLOutPort", "the library's copy of the outputs", false, false},
    {"set", "Set_TTLPort", "write the outputs", true, false},
    {"setbit", "Set_TTLPortBit", "set output bit N", true, true},
    {"clrbit", "Clr_TTLPortBit", "clear output bit N", true, true},
};

struct Options {
  unsigned long long value = 0;
  unsigned mask = 0xFFFF;
  bool nolock = false;
  bool json = false;
} o;

int Run(const Action& action) {
  const unsigned skip_lock = o.nolock ? 1 : 0;
  if (!LoadLibrary()) return kExitFailed;
  if (!action.writes) {
    auto read = NeedExport<ReadFn>(action.library_name);
    if (read == nullptr) return kExitFailed;
    const unsigned v = read(0, skip_lock);
    if (o.json) return PrintJson({{action.name, v}});
    std::printf("0x%04X\n", v);
    return kExitDone;
  }
  auto write = NeedExport<WriteFn>(action.library_name);
  if (write == nullptr) return kExitFailed;
  const unsigned value = static_cast<unsigned>(action.bit ? 1ull << o.value : o.value);
  if (write(value, skip_lock) == 0) {
    return Fail(skip_lock != 0 ? "the port cannot be opened"
                               : "the port cannot be opened or its lock \"TTL_MUTEX\" made");
  }
  std::printf("outputs 0x%04X\n", sim::board::TtlOutputs());
  return kExitDone;
}

int Drive() {
  if (o.value > 0xFFFF) return UsageError("drive takes a 16-bit VALUE and MASK");
  if (!AttachBoard()) return kExitFailed;
  sim::board::DriveTtlPins(static_cast<std::uint16_t>(o.value), static_cast<std::uint16_t>(o.mask));
  std::printf("pins 0x%04X driven as 0x%04X; the port reads 0x%04X\n", o.mask,
              static_cast<unsigned>(o.value & o.mask), sim::board::TtlPins());
  return kExitDone;
}

void AddTtl(CLI::App& app) {
  CLI::App* ttl = AddGroup(app, "ttl", "read or write the TTL port through the library");
  ttl->footer(
      "get reads the pins, out the library's copy of the outputs; set, setbit and\n"
      "clrbit write under \"TTL_MUTEX\" (--nolock: without it). Opening the port\n"
      "clears its outputs, so each run starts from 0. drive sets the levels the\n"
      "outside world puts on the pins of MASK.");
  for (const Action& a : kActions) {
    CLI::App* c = AddCommand(*ttl, a.name, a.summary, [&a] { return Run(a); });
    if (a.bit) {
      AddNumber(c, "N", &o.value, 0, 31, "a bit number, 0 to 31")->required();
    } else if (a.writes) {
      AddNumber(c, "VALUE", &o.value, 0, 0xFFFFFFFF, "the outputs")->required();
    }
    c->add_flag("--nolock", o.nolock, "without the port's mutex");
    if (!a.writes) AddJson(c, &o.json);
  }
  CLI::App* drive =
      AddCommand(*ttl, "drive", "the levels the outside world puts on the pins", Drive);
  AddNumber(drive, "VALUE", &o.value, 0, 0xFFFF, "the levels")->required();
  AddNumber(drive, "MASK", &o.mask, 0, 0xFFFF, "the pins driven")->required();
}
KESTRA_COMMAND(AddTtl, "ttl");

}  // namespace
}  // namespace kestra_tool
