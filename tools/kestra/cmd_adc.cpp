// kestra adc: samples of the touch digitiser's ADC through the library, and
// the auxiliary inputs' levels on the simulated board.
#include <cstdio>

#include "board/codec.h"
#include "codec_link.h"

namespace kestra_tool {
namespace {

constexpr const char* kUsage =
    "kestra adc read N [--json] | sample CODE [--json] | input N VALUE | jitter COUNTS\n"
    "  N is an auxiliary input 0 to 3; VALUE is a 12-bit ADC count";

constexpr const char* kHelp =
    "read N samples auxiliary input N with ADC_Read (under the link lock), scaled by\n"
    "the board's registry value \"scaleADCn\" of HKLM\\HARDWARE\\DEVICEMAP\\TOUCH.\n"
    "sample CODE samples a channel with ADC_Sample under Ac97Lock: 0, 4 or 0x1000\n"
    "the touch x coordinate, 8, 12 or 0x1001 y, 0x1002 the touch pressure, 16, 20,\n"
    "24 and 28 the auxiliary inputs 0 to 3.\n"
    "input N VALUE sets the level the simulated board applies to auxiliary input N;\n"
    "jitter COUNTS sets how far every second conversion is off while the board's\n"
    "adc-jitter fault is on (kestra board fault adc-jitter on).\n"
    "The codec must have been reset on the board first (kestra codec reset).\n";

const Command& Self();

void PrintSample(const char* what, unsigned which, unsigned value, unsigned factor, bool json) {
  if (json) {
    std::printf("{\"%s\": %u, \"value\": %u, \"scale\": %u}\n", what, which, value, factor);
  } else {
    std::printf("%u\n", value);
  }
}

int Run(const Args& arguments) {
  Args args = arguments;
  const bool json = TakeJson(&args);
  if (args.empty()) return UsageError(Self(), "an action is needed");
  const std::string& action = args[0];
  unsigned first = 0, second = 0;
  if (action == "read" || action == "sample" || action == "jitter") {
    if (args.size() != 2) return UsageError(Self(), action + " takes one number");
    const unsigned long long max = action == "read" ? 3 : action == "jitter" ? 0xFFF : 0xFFFFFFFF;
    if (!ParseLimited(args[1], max, &first)) {
      return UsageError(Self(), "bad number '" + args[1] + "'");
    }
  } else if (action == "input") {
    if (args.size() != 3) return UsageError(Self(), "input takes an input number and a value");
    if (!ParseLimited(args[1], sim::board::kAuxInputs - 1, &first)) {
      return UsageError(Self(), "bad input '" + args[1] + "' (0 to 3)");
    }
    if (!ParseLimited(args[2], 0xFFF, &second)) {
      return UsageError(Self(), "bad value '" + args[2] + "' (0 to 0xFFF)");
    }
  } else {
    return UsageError(Self(), "unknown action '" + action + "'");
  }
  if (json && action != "read" && action != "sample") {
    return UsageError(Self(), "--json goes with read and sample");
  }

  if (action == "input" || action == "jitter") {
    if (!AttachBoard()) return 1;
    if (action == "input") {
      sim::board::SetAuxInput(first, second);
    } else {
      sim::board::SetConversionJitter(first);
    }
    return 0;
  }

  CodecLink link{};
  if (!OpenCodecLink(&link)) return 1;
  int status = 0;
  if (action == "read") {
    const unsigned value = link.adc_read(first);
    if (value == 0xFFFF) {
      status = NoReading("read");
    } else {
      PrintSample("input", first, value, link.scale(16 + 4 * first), json);
    }
  } else {
    unsigned short value = 0;
    int sampled = 0;
    if (link.lock() == 1) {
      sampled = link.sample(&value, first, 1);
      link.unlock();
    }
    if (sampled == -1) {
      status = Fail("sample: the library knows no channel code " + args[1]);
    } else if (sampled != 1) {
      status = NoReading("sample");
    } else {
      PrintSample("code", first, value, link.scale(first), json);
    }
  }
  CloseCodecLink(link);
  return status;
}

KESTRA_COMMAND({"adc", "sample the touch digitiser's ADC, or set its inputs on the board", kUsage,
                Run, kHelp});

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "adc") return c;
  }
  static const Command none{"adc", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
