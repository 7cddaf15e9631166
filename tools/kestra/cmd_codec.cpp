// kestra codec: the AC97 codec's registers through the library's locked
// accesses, and the codec's set-up (multiplexer and cold reset) as the
// platform's audio driver makes it at boot.
#include <cstdio>

#include "board/codec.h"
#include "codec_link.h"

namespace kestra_tool {
namespace {

constexpr const char* kUsage =
    "kestra codec dump [--json] | get REG [--json] | set REG VALUE | reset\n"
    "  REG is an even codec register index 0x00 to 0x7E; VALUE is 16 bits";

constexpr const char* kHelp =
    "dump reads the codec's 43 registers (those the library's DumpAC97Regs reads),\n"
    "get one register, set writes one with the verified write (WriteAC97).\n"
    "reset joins SSI1 to the codec through the audio multiplexer and makes the\n"
    "codec's cold reset (AC97_Init in a process of its own), as the platform does\n"
    "at boot: a codec that was never reset does not answer. It waits a second of\n"
    "board time for the codec to come up, and puts the registers to power-on values.\n"
    "Examples: kestra codec reset; kestra codec get 0x7C; kestra codec set 0x02 0x0808\n";

// The registers the library's dump reads.
constexpr unsigned kDumpList[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14,
                                  0x16, 0x18, 0x1A, 0x1C, 0x20, 0x22, 0x24, 0x26, 0x28, 0x2A, 0x2C,
                                  0x2E, 0x32, 0x3A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A,
                                  0x5C, 0x5E, 0x60, 0x62, 0x64, 0x76, 0x78, 0x7A, 0x7C, 0x7E};

const Command& Self();

bool ParseRegister(const std::string& text, unsigned* reg) {
  return ParseLimited(text, 0x7E, reg) && (*reg & 1) == 0;
}

int Dump(const CodecLink& link, bool json) {
  if (json) std::printf("[");
  bool first = true;
  for (unsigned reg : kDumpList) {
    unsigned short value = 0;
    if (link.read(reg, &value) != 1) {
      if (json) std::printf("]\n");
      char what[32];
      std::snprintf(what, sizeof what, "register 0x%02X", reg);
      return CodecSilent(what);
    }
    if (json) {
      std::printf("%s\n  {\"register\": %u, \"value\": %u}", first ? "" : ",", reg, value);
    } else {
      std::printf("0x%02X 0x%04X\n", reg, value);
    }
    first = false;
  }
  if (json) std::printf("\n]\n");
  return 0;
}

int Run(const Args& arguments) {
  Args args = arguments;
  const bool json = TakeJson(&args);
  if (args.empty()) return UsageError(Self(), "an action is needed");
  const std::string& action = args[0];
  unsigned reg = 0, value = 0;
  if (action == "dump" || action == "reset") {
    if (args.size() != 1) return UsageError(Self(), "too many arguments");
  } else if (action == "get") {
    if (args.size() != 2) return UsageError(Self(), "get takes a register");
    if (!ParseRegister(args[1], &reg)) return UsageError(Self(), "bad register '" + args[1] + "'");
  } else if (action == "set") {
    if (args.size() != 3) return UsageError(Self(), "set takes a register and a value");
    if (!ParseRegister(args[1], &reg)) return UsageError(Self(), "bad register '" + args[1] + "'");
    if (!ParseLimited(args[2], 0xFFFF, &value)) {
      return UsageError(Self(), "bad value '" + args[2] + "' (16 bits)");
    }
  } else {
    return UsageError(Self(), "unknown action '" + action + "'");
  }
  if (json && action != "dump" && action != "get") {
    return UsageError(Self(), "--json goes with dump and get");
  }

  CodecLink link{};
  if (!OpenCodecLink(&link)) return 1;
  int status = 0;
  if (action == "reset") {
    // This process's own allocation made above; AC97_Init then finds the
    // link up and would do nothing, so the link is brought up by it anew.
    link.free();
    link.init(0, 0);
    if (!sim::board::CodecRunning()) status = Fail("the codec did not come out of reset");
  } else if (action == "dump") {
    status = Dump(link, json);
  } else if (action == "get") {
    unsigned short v = 0;
    if (link.read(reg, &v) != 1) {
      status = CodecSilent("get");
    } else if (json) {
      std::printf("{\"register\": %u, \"value\": %u}\n", reg, v);
    } else {
      std::printf("0x%04X\n", v);
    }
  } else if (link.write(reg, value, 0) != 1) {
    status = CodecSilent("set");
  }
  CloseCodecLink(link);
  return status;
}

KESTRA_COMMAND({"codec", "read, write or dump the AC97 codec's registers, or reset the codec",
                kUsage, Run, kHelp});

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "codec") return c;
  }
  static const Command none{"codec", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
