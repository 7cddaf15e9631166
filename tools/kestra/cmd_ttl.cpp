// kestra ttl: the TTL port through the library, and the levels the outside
// world drives on its pins. Every run is a new process, and opening the port
// clears its outputs: set, setbit and clrbit start from 0.
#include <cstdio>
#include <string>

#include "board/ttl_port.h"
#include "command.h"

namespace kestra_tool {
namespace {

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "ttl") return c;
  }
  static const Command none{"ttl", "", "", nullptr};
  return none;
}

using ReadFn = unsigned(unsigned, unsigned);
using WriteFn = int(unsigned, unsigned);

struct Action {
  const char* name;
  const char* library_name;  // null: the board's pins
  bool writes;
  bool bit;  // the value is a bit number
};
constexpr Action kActions[] = {
    {"get", "Get_TTLPort", false, false},     {"out", "Get_TTLOutPort", false, false},
    {"set", "Set_TTLPort", true, false},      {"setbit", "Set_TTLPortBit", true, true},
    {"clrbit", "Clr_TTLPortBit", true, true}, {"drive", nullptr, true, false},
};

int Ttl(const Args& args) {
  bool json = false;
  unsigned skip_lock = 0;
  Args words;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a == "--nolock") {
      skip_lock = 1;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return UsageError(Self(), "an action is needed");
  const Action* action = nullptr;
  for (const Action& a : kActions) {
    if (words[0] == a.name) action = &a;
  }
  if (action == nullptr) return UsageError(Self(), "unknown action '" + words[0] + "'");
  const std::size_t wanted = action->library_name == nullptr ? 3 : action->writes ? 2 : 1;
  if (words.size() != wanted) return UsageError(Self(), "wrong number of arguments");
  unsigned long long value = 0;
  unsigned long long mask = 0xFFFF;
  if (action->writes) {
    const unsigned long long limit = action->bit ? 31 : 0xFFFFFFFFu;
    if (!ParseNumber(words[1], &value) || words[1][0] == '-' || value > limit) {
      return UsageError(Self(), action->bit ? "N is a bit number, 0 to 31" : "bad VALUE");
    }
    if (action->bit) value = 1ull << value;
  }
  if (action->library_name == nullptr) {
    if (!ParseNumber(words[2], &mask) || words[2][0] == '-' || mask > 0xFFFF || value > 0xFFFF) {
      return UsageError(Self(), "drive takes a 16-bit VALUE and MASK");
    }
    if (!AttachBoard()) return 1;
    sim::board::DriveTtlPins(static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(mask));
    std::printf("pins 0x%04X driven as 0x%04X; the port reads 0x%04X\n",
                static_cast<unsigned>(mask), static_cast<unsigned>(value & mask),
                sim::board::TtlPins());
    return 0;
  }
  if (!LoadLibrary()) return 1;
  if (!action->writes) {
    auto read = Export<ReadFn>(action->library_name);
    if (read == nullptr) return Fail(std::string("the library lacks ") + action->library_name);
    const unsigned v = read(0, skip_lock);
    if (json) {
      std::printf("{\"%s\": %u}\n", action->name, v);
    } else {
      std::printf("0x%04X\n", v);
    }
    return 0;
  }
  auto write = Export<WriteFn>(action->library_name);
  if (write == nullptr) return Fail(std::string("the library lacks ") + action->library_name);
  if (write(static_cast<unsigned>(value), skip_lock) == 0) return Fail("the port cannot be opened");
  std::printf("outputs 0x%04X\n", sim::board::TtlOutputs());
  return 0;
}

KESTRA_COMMAND({"ttl", "read or write the TTL port through the library",
                "kestra ttl get|out | set VALUE | setbit N | clrbit N | drive VALUE MASK "
                "[--nolock] [--json]",
                Ttl,
                "  get reads the pins, out the library's copy of the outputs; set, setbit and\n"
                "  clrbit write under \"TTL_MUTEX\" (--nolock: without it). Opening the port\n"
                "  clears its outputs, so each run starts from 0. drive sets the levels the\n"
                "  outside world puts on the pins of MASK.\n"});

}  // namespace
}  // namespace kestra_tool
