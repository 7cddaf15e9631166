// kestra ttl: the TTL port through the library, and the levels the outside
// world drives on its pins. Every run is a new process, and opening the port
// clears its outputs: set, setbit and clrbit start from 0.
#include <cstdio>
#include <string>

#include "blocks.h"
#include "board/memory_map.h"
#include "board/ttl_port.h"
#include "command.h"
#include "platform/coredll.h"

namespace kestra_tool {
namespace {

using ReadFn = unsigned(unsigned, unsigned);
using WriteFn = int(unsigned, unsigned);

// One row describes one subcommand. AddTtl builds the command line from it, and Run picks the
// export, its signature and the meaning of the value, so a further port call of either shape needs
// only a new row.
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

// The port's physical address as the library takes it: "TTLIOBase" of
// HKEY_LOCAL_MACHINE\System\QMV (its first 4 bytes, whatever the type),
// else the module's default.
std::uint32_t PortAddress() {
  std::uint32_t base = sim::board::kTtlPortPhysical;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, 0, &key) != ERROR_SUCCESS) return base;
  std::uint32_t value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, u"TTLIOBase", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                       &size) == ERROR_SUCCESS &&
      size == sizeof value) {
    base = value;
  }
  RegCloseKey(key);
  return base;
}

std::string Hex(std::uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

// One object serves all the subcommands: value holds the outputs, a bit number or the driven
// levels, depending on which one runs.
struct Options {
  unsigned long long value = 0;
  unsigned mask = 0xFFFF;
  bool nolock = false;
  bool json = false;
} o;

int Run(const Action& action) {
  const unsigned skip_lock = o.nolock ? 1 : 0;
  if (!LoadLibrary()) return kExitFailed;
  auto open = NeedExport<int(unsigned)>("Open_TTLPort");
  if (open == nullptr) return kExitFailed;
  // Every port call answers 0 when the port cannot be opened, the same as
  // a port that reads 0: open it first, so a refusal is told apart.
  const std::uint32_t base = PortAddress();
  if (!BoardLetsMap(base, "the TTL port")) return kExitFailed;
  if (open(skip_lock) == 0) {
    return Fail("the TTL port at " + Hex(base, 8) + " cannot be opened (mapping or TTL_MUTEX)");
  }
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
    return Fail(skip_lock != 0 ? "the TTL port cannot be opened"
                               : "the TTL port cannot be opened or its lock \"TTL_MUTEX\" made");
  }
  // The latch the library wrote: at the address it mapped.
  const unsigned outputs = sim::board::Peek32(base) & 0xFFFF;
  if (o.json) return PrintJson({{"outputs", outputs}, {"address", base}});
  if (base == sim::board::kTtlPortPhysical) {
    std::printf("outputs 0x%04X\n", outputs);
  } else {
    std::printf("outputs 0x%04X (port at %s)\n", outputs, Hex(base, 8).c_str());
  }
  return kExitDone;
}

int Drive() {
  if (o.value > 0xFFFF) return UsageError("drive takes a 16-bit VALUE and MASK");
  if (!AttachBoard()) return kExitFailed;
  sim::board::DriveTtlPins(static_cast<std::uint16_t>(o.value), static_cast<std::uint16_t>(o.mask));
  if (o.json) {
    return PrintJson({{"mask", o.mask},
                      {"driven", static_cast<unsigned>(o.value & o.mask)},
                      {"pins", sim::board::TtlPins()}});
  }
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
      AddNumber(c, "N", &o.value, 0, 15, "a bit number, 0 to 15")->required();
    } else if (a.writes) {
      AddNumber(c, "VALUE", &o.value, 0, 0xFFFF, "the 16 outputs, 0 to 0xFFFF")->required();
    }
    c->add_flag("--nolock", o.nolock, "without the port's mutex");
    AddJson(c, &o.json);
  }
  CLI::App* drive =
      AddCommand(*ttl, "drive", "the levels the outside world puts on the pins", Drive);
  AddNumber(drive, "VALUE", &o.value, 0, 0xFFFF, "the levels")->required();
  AddNumber(drive, "MASK", &o.mask, 0, 0xFFFF, "the pins driven")->required();
  AddJson(drive, &o.json);
}
KESTRA_COMMAND(AddTtl, "ttl");

}  // namespace
}  // namespace kestra_tool
