// kestra codec: the AC97 codec's registers through the library's locked
// accesses, and the codec's set-up (multiplexer and cold reset) as the
// platform's audio driver makes it at boot.
#include <cstdio>
#include <string>

#include "ac97/register_lists.h"
#include "board/codec.h"
#include "codec_link.h"

namespace kestra_tool {
namespace {

// Reads the registers in the order of kDumpRegisters and stops at the first that does not answer.
// In text form the lines before it are already out; in JSON the list is printed at the end, so a
// failed dump prints no partial array.
int Dump(const CodecLink& link, bool json) {
  Json list = Json::array();
  for (unsigned reg : kestra::ac97::kDumpRegisters) {
    unsigned short value = 0;
    if (link.read(reg, &value) != 1) {
      char what[32];
      std::snprintf(what, sizeof what, "register 0x%02X", reg);
      return CodecSilent(what);
    }
    if (json) {
      list.push_back({{"register", reg}, {"value", value}});
    } else {
      std::printf("0x%02X 0x%04X\n", reg, value);
    }
  }
  if (json) PrintJson(list);
  return kExitDone;
}

// WriteAC97 answers success once its first write went out, also when the
// register never took the value: the read-back tells.
int Set(const CodecLink& link, unsigned reg, unsigned value) {
  if (link.write(reg, value, 0) != 1) return CodecSilent("set");
  // Registers that do not read back what was written are left out of the check, where a good write
  // would look like a failed one. For them success means just that the write call answered 1.
  if (!kestra::ac97::ReadsBackWrites(reg)) return kExitDone;
  unsigned short now = 0;
  if (link.read(reg, &now) != 1) return CodecSilent("set: reading it back");
  // Compares 16 bits with the full value, which works because VALUE is limited to 0xFFFF when
  // parsed.
  if (now == value) return kExitDone;
  char why[96];
  std::snprintf(why, sizeof why, "set: register 0x%02X reads back 0x%04X after writing 0x%04X", reg,
                now, value);
  return Fail(why);
}

// Shared by the subcommands, of which get and set both bind reg. Run copies the fields before it
// starts.
struct Options {
  unsigned reg = 0;
  unsigned value = 0;
  bool json = false;
} o;

// Does all four actions, told apart by the name its subcommand passes in. Once the link is open,
// every way out must close it, so the actions set status and fall through to the one close at the
// end instead of returning.
int Run(const std::string& action) {
  const unsigned reg = o.reg, value = o.value;
  const bool json = o.json;
  // The number option accepts 0 to 0x7E, odd values included, so evenness is checked here, before
  // the link is opened: 0x03 is a usage error and 0x02 goes on.
  if ((action == "get" || action == "set") && (reg & 1) != 0) {
    return UsageError("REG is an even codec register index 0x00 to 0x7E");
  }
  CodecLink link{};
  if (!OpenCodecLink(&link)) return kExitFailed;
  // The multiplexer is needed by reset alone, and it is checked before the link is freed. This
  // early return closes the link itself.
  if (action == "reset" && !LinkBlockMappable("AUDMUX", "the audio multiplexer")) {
    CloseCodecLink(link);
    return kExitFailed;
  }
  int status = kExitDone;
  if (action == "reset") {
    // This process's own allocation made above; AC97_Init then finds the
    // link up and would do nothing, so the link is brought up by it anew.
    link.free();
    link.init(0, 0);
    // Success is judged by the state of the board's codec, not by what init returned.
    if (!sim::board::CodecRunning()) status = Fail("the codec did not come out of reset");
  } else if (action == "dump") {
    status = Dump(link, json);
  } else if (action == "get") {
    unsigned short v = 0;
    if (link.read(reg, &v) != 1) {
      status = CodecSilent("get");
    } else if (json) {
      PrintJson({{"register", reg}, {"value", v}});
    } else {
      std::printf("0x%04X\n", v);
    }
  } else {
    // Reached for "set", the one remaining name that AddCodec passes.
    status = Set(link, reg, value);
  }
  CloseCodecLink(link);
  return status;
}

void AddCodec(CLI::App& app) {
  CLI::App* codec =
      AddGroup(app, "codec", "read, write or dump the AC97 codec's registers, or reset the codec");
  codec->footer(
      "A codec that was never reset does not answer: 'kestra codec reset' first.\n"
      "Examples: kestra codec reset; kestra codec get 0x7C; kestra codec set 0x02 0x0808");
  CLI::App* dump = AddCommand(*codec, "dump",
                              "the codec's 43 registers (those the library's DumpAC97Regs reads)",
                              [] { return Run("dump"); });
  AddJson(dump, &o.json);
  CLI::App* get = AddCommand(*codec, "get", "one register", [] { return Run("get"); });
  AddNumber(get, "REG", &o.reg, 0, 0x7E, "an even codec register index")->required();
  AddJson(get, &o.json);
  CLI::App* set =
      AddCommand(*codec, "set", "write one register with the verified write (WriteAC97)",
                 [] { return Run("set"); });
  AddNumber(set, "REG", &o.reg, 0, 0x7E, "an even codec register index")->required();
  AddNumber(set, "VALUE", &o.value, 0, 0xFFFF, "16 bits")->required();
  CLI::App* reset = AddCommand(*codec, "reset", "the codec's set-up and cold reset, as at boot",
                               [] { return Run("reset"); });
  reset->footer(
      "Joins SSI1 to the codec through the audio multiplexer and makes the codec's\n"
      "cold reset (AC97_Init in a process of its own), as the platform does at boot.\n"
      "It waits a second of board time for the codec to come up, and puts the\n"
      "registers to power-on values.");
}
KESTRA_COMMAND(AddCodec, "codec");

}  // namespace
}  // namespace kestra_tool
