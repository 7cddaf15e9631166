// kestra adc: samples of the touch digitiser's ADC through the library, and
// the auxiliary inputs' levels on the simulated board.
#include <cstdio>
#include <string>

#include "board/codec.h"
#include "codec_link.h"

namespace kestra_tool {
namespace {

// what is the JSON key that tells how the channel was chosen, "input" or "code". The scale factor
// appears in JSON only; plain output is the bare value.
void PrintSample(const char* what, unsigned which, unsigned value, unsigned factor, bool json) {
  if (json) {
    PrintJson({{what, which}, {"value", value}, {"scale", factor}});
  } else {
    std::printf("%u\n", value);
  }
}

// Shared by all four subcommands: input fills first and second with N and VALUE, while read,
// sample and jitter use first alone.
struct Options {
  unsigned first = 0;
  unsigned second = 0;
  bool json = false;
} o;

// Relies on the ranges AddAdc gives for N and VALUE; nothing is checked again here.
int SetInput() {
  if (!AttachBoard()) return kExitFailed;
  sim::board::SetAuxInput(o.first, o.second);
  return kExitDone;
}

int SetJitter() {
  if (!AttachBoard()) return kExitFailed;
  sim::board::SetConversionJitter(o.first);
  return kExitDone;
}

// Samples the channel of a code under the link lock; the sample's own
// result tells a reading from none (any 16-bit value is a reading).
int Run(const std::string& action) {
  const bool read = action == "read";
  // Auxiliary input 2 becomes code 16 + 4 * 2 = 24; for sample the number given is the code
  // itself.
  const unsigned code = read ? 16 + 4 * o.first : o.first;
  const bool json = o.json;
  CodecLink link{};
  if (!OpenCodecLink(&link)) return kExitFailed;
  int status = kExitDone;
  unsigned short value = 0;
  // Stays 0 when the lock is not obtained, so that case ends in NoReading below, like a sample
  // that yields nothing.
  int sampled = 0;
  if (link.lock() == 1) {
    sampled = link.sample(&value, code, 1);
    link.unlock();
  }
  // -1 is kept apart from other failures because it blames the code given, not the state of the
  // codec.
  if (sampled == -1) {
    status = Fail("sample: the library knows no channel code " + std::to_string(code));
  } else if (sampled != 1) {
    status = NoReading(action);
  } else {
    // The scale is asked through the link as well, so this has to come before CloseCodecLink.
    PrintSample(read ? "input" : "code", o.first, value, link.scale(code), json);
  }
  // Every path after a successful open comes through here, which is why the failures above set
  // status instead of returning.
  CloseCodecLink(link);
  return status;
}

void AddAdc(CLI::App& app) {
  CLI::App* adc =
      AddGroup(app, "adc", "sample the touch digitiser's ADC, or set its inputs on the board");
  adc->footer("The codec must have been reset on the board first (kestra codec reset).");
  CLI::App* read = AddCommand(*adc, "read", "sample auxiliary input N as ADC_Read does",
                              [] { return Run("read"); });
  AddNumber(read, "N", &o.first, 0, sim::board::kAuxInputs - 1, "the auxiliary input")->required();
  AddJson(read, &o.json);
  read->footer(
      "Samples the input's channel (code 16 + 4 N) with ADC_Sample under the link lock, as\n"
      "ADC_Read does, so that a scaled sample of 0xFFFF is told from no reading; scaled by\n"
      "the board's registry value \"scaleADCn\" of HKLM\\HARDWARE\\DEVICEMAP\\TOUCH.");
  CLI::App* sample = AddCommand(*adc, "sample", "sample a channel with ADC_Sample under Ac97Lock",
                                [] { return Run("sample"); });
  // The whole 32-bit range is let through, so that an unknown code reaches the library and Run
  // reports its -1.
  AddNumber(sample, "CODE", &o.first, 0, 0xFFFFFFFF,
            "0, 4 or 0x1000 the touch x coordinate, 8, 12 or 0x1001 y, 0x1002 the pressure, "
            "16, 20, 24 and 28 the auxiliary inputs 0 to 3")
      ->required();
  AddJson(sample, &o.json);
  CLI::App* input = AddCommand(
      *adc, "input", "the level the simulated board applies to auxiliary input N", SetInput);
  AddNumber(input, "N", &o.first, 0, sim::board::kAuxInputs - 1, "the auxiliary input")->required();
  AddNumber(input, "VALUE", &o.second, 0, 0xFFF, "a 12-bit ADC count")->required();
  CLI::App* jitter = AddCommand(
      *adc, "jitter",
      "how far every second conversion is off while the board's adc-jitter fault is on", SetJitter);
  AddNumber(jitter, "COUNTS", &o.first, 0, 0xFFF, "ADC counts")->required();
}
KESTRA_COMMAND(AddAdc, "adc");

}  // namespace
}  // namespace kestra_tool
