// kestra iface: switch a connector interface onto its pins or release them
// through the library's configurators; kestra board-setup: the board's
// start-up pin configuration.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "pin_view.h"

namespace kestra_tool {
namespace {

using Args = std::vector<std::string>;

bool Number(const std::string& text, unsigned* value) {
  unsigned long long v = 0;
  if (!ParseNumber(text, &v) || v > 0xFFFFFFFFull) return false;
  *value = static_cast<unsigned>(v);
  return true;
}

// Numbers the action takes: exactly min..max of them, else a usage error.
bool Numbers(const Args& args, std::size_t first, std::size_t min, std::size_t max,
             std::vector<unsigned>* out, std::string* why) {
  const std::size_t n = args.size() - first;
  if (n < min || n > max) {
    *why = min == max ? "takes " + std::to_string(min) + " number(s)"
                      : "takes " + std::to_string(min) + " to " + std::to_string(max) + " numbers";
    return false;
  }
  for (std::size_t i = first; i < args.size(); ++i) {
    unsigned v = 0;
    if (!Number(args[i], &v)) {
      *why = "'" + args[i] + "' is not a number";
      return false;
    }
    out->push_back(v);
  }
  return true;
}

PinMap g_before;

// Loads the library with the pad and GPIO blocks mapped and notes the pins
// as they are, so that what the configurator routed can be shown after.
bool Load() {
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return false;
  return ReadPinMap(&g_before);
}

// The pins whose function the configurator changed, with the new one.
void ShowRouted() {
  PinMap after;
  if (!ReadPinMap(&after)) return;
  int changed = 0;
  for (std::size_t i = 0; i < after.pins.size() && i < g_before.pins.size(); ++i) {
    const PinState& was = g_before.pins[i];
    const PinState& now = after.pins[i];
    if (now.gpio == 0 || (now.alt == was.alt && now.function == was.function &&
                          now.output == was.output && now.level == was.level)) {
      continue;
    }
    std::string state = now.function + " (ALT" + std::to_string(now.alt) + ")";
    if (now.holder.rfind("GPIO", 0) == 0) {
      state += now.output ? ", output " + std::to_string(now.level) : ", input";
    }
    std::printf("  pin %-3u %-24s was %s\n", now.pin, state.c_str(), was.function.c_str());
    ++changed;
  }
  if (changed == 0) std::printf("  no pin changed (each already carried its function)\n");
}

// A configurator's result: the last function code it served, 0 when the
// last pad could not take it.
int ShowResult(unsigned result) {
  std::printf("0x%08X\n", result);
  ShowRouted();
  if (result == 0)
    return Fail("the configurator returned 0: the last pad could not take its function");
  return kExitDone;
}

int ShowDone() {
  std::printf("done\n");
  ShowRouted();
  return kExitDone;
}

template <class F>
F* Need(const char* name, bool* ok) {
  F* f = Export<F>(name);
  if (f == nullptr) {
    std::fprintf(stderr, "kestra: the library lacks %s\n", name);
    *ok = false;
  }
  return f;
}

// on|off for a configurator that takes a mode and returns its last
// PadSetFunction result; extra words name further modes.
struct ModeWord {
  const char* word;
  unsigned mode;
};

int RunModes(const Args& args, const char* export_name, std::initializer_list<ModeWord> modes,
             bool returns_result) {
  if (args.size() != 2) return UsageError(args[0] + " takes one of its modes");
  for (const ModeWord& m : modes) {
    if (args[1] != m.word) continue;
    if (!Load()) return kExitFailed;
    bool ok = true;
    if (returns_result) {
      auto f = Need<unsigned(unsigned)>(export_name, &ok);
      if (!ok) return kExitFailed;
      return ShowResult(f(m.mode));
    } else {
      auto f = Need<void(unsigned)>(export_name, &ok);
      if (!ok) return kExitFailed;
      f(m.mode);
      return ShowDone();
    }
  }
  return UsageError("unknown mode '" + args[1] + "' for " + args[0]);
}

// comN ex FLAGS: the ex configurator, printing the routed-lines mask.
int RunSerialEx(const Args& args, const char* export_name) {
  std::vector<unsigned> n;
  std::string why;
  if (!Numbers(args, 2, 1, 1, &n, &why)) return UsageError(args[0] + " ex " + why);
  if (!Load()) return kExitFailed;
  bool ok = true;
  auto f = Need<unsigned(unsigned)>(export_name, &ok);
  if (!ok) return kExitFailed;
  const unsigned mask = f(n[0]);
  std::printf("routed 0x%X%s%s\n", mask, mask & 1 ? " rts" : "", mask & 2 ? " cts" : "");
  ShowRouted();
  return kExitDone;
}

int Serial(const Args& args) {
  static const char* const kPlain[] = {"sodimm200_com1", "sodimm200_com2", "sodimm200_com3",
                                       "sodimm200_com4"};
  static const char* const kEx[] = {"sodimm200_com1ex", "sodimm200_com2ex", "sodimm200_com3ex",
                                    nullptr};
  const int port = args[0][3] - '1';
  if (args.size() >= 2 && args[1] == "ex") {
    if (kEx[port] == nullptr) return UsageError("com4 has no modem lines");
    return RunSerialEx(args, kEx[port]);
  }
  if (port == 1) return RunModes(args, kPlain[port], {{"on", 1}, {"off", 0}, {"low", 2}}, true);
  return RunModes(args, kPlain[port], {{"on", 1}, {"off", 0}}, port != 3);
}

// sdmmc|sdmmc2 on [EXTRA] | low | off; sdmmc ex PORT C0..C9.
int Sdmmc(const Args& args) {
  const bool second = args[0] == "sdmmc2";
  if (args.size() < 2) return UsageError(args[0] + " needs on, low, off or ex");
  std::vector<unsigned> n;
  std::string why;
  if (args[1] == "ex") {
    if (second) return UsageError("the general form is sdmmc ex PORT C0..C9");
    if (!Numbers(args, 2, 11, 11, &n, &why)) return UsageError("sdmmc ex " + why);
    if (!Load()) return kExitFailed;
    bool ok = true;
    auto f = Need<void(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                       unsigned, unsigned, unsigned, unsigned)>("sodimm200_sdmmcex", &ok);
    if (!ok) return kExitFailed;
    f(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10]);
    return ShowDone();
  }
  unsigned mode = 0;
  if (args[1] == "on") {
    mode = 1;
    if (!Numbers(args, 2, 0, 1, &n, &why)) return UsageError(args[0] + " on " + why);
  } else if (args[1] == "low" || args[1] == "off") {
    mode = args[1] == "low" ? 2 : 0;
    if (args.size() != 2) return UsageError(args[0] + " " + args[1] + " takes no numbers");
  } else {
    return UsageError("unknown mode '" + args[1] + "' for " + args[0]);
  }
  // The board set-up's extra pad-control bits unless others are given.
  const unsigned extra = n.empty() ? 0x30 : n[0];
  if (!Load()) return kExitFailed;
  bool ok = true;
  auto f = Need<unsigned(unsigned, unsigned)>(second ? "sodimm200_sdmmc2" : "sodimm200_sdmmc", &ok);
  if (!ok) return kExitFailed;
  return ShowResult(f(mode, extra));
}

// bus on|off | ex DATA ADDR CTRL DATA_PC ADDR_PC CTRL_PC | fetch [MODE].
int Bus(const Args& args) {
  if (args.size() >= 2 && args[1] == "ex") {
    std::vector<unsigned> n;
    std::string why;
    if (!Numbers(args, 2, 6, 6, &n, &why)) return UsageError("bus ex " + why);
    if (!Load()) return kExitFailed;
    bool ok = true;
    auto f = Need<void(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned)>(
        "sodimm200_addrdatabusex", &ok);
    if (!ok) return kExitFailed;
    f(n[0], n[1], n[2], n[3], n[4], n[5]);
    return ShowDone();
  }
  if (args.size() >= 2 && args[1] == "fetch") {
    std::vector<unsigned> n;
    std::string why;
    if (!Numbers(args, 2, 0, 1, &n, &why)) return UsageError("bus fetch " + why);
    if (!Load()) return kExitFailed;
    bool ok = true;
    auto f = Need<unsigned(unsigned)>("sodimm200_fetchaddrbus", &ok);
    if (!ok) return kExitFailed;
    std::printf("address lines 0x%07X\n", f(n.empty() ? 0 : n[0]));
    ShowRouted();
    return kExitDone;
  }
  return RunModes(args, "sodimm200_addrdatabus", {{"on", 1}, {"off", 0}}, true);
}

// display on WIDTH [EXTRA] | off.
int Display(const Args& args) {
  std::vector<unsigned> n;
  std::string why;
  int width = 0;
  unsigned extra = 0;
  if (args.size() >= 2 && args[1] == "on") {
    if (!Numbers(args, 2, 1, 2, &n, &why)) return UsageError("display on " + why);
    if (n[0] != 16 && n[0] != 18 && n[0] != 24) {
      return UsageError("display widths are 16, 18 and 24 data lines");
    }
    width = static_cast<int>(n[0]);
    extra = n.size() > 1 ? n[1] : 0;
  } else if (args.size() != 2 || args[1] != "off") {
    return UsageError("display takes on WIDTH [EXTRA] or off");
  }
  if (!Load()) return kExitFailed;
  bool ok = true;
  auto f = Need<void(int, unsigned)>("sodimm200_display", &ok);
  if (!ok) return kExitFailed;
  f(width, extra);
  return ShowDone();
}

// spi PORT [CHIP_SELECTS].
int Spi(const Args& args) {
  if (args.size() == 2 && args[1] == "off") {
    return UsageError("SPI ports have no release; give their pins to another interface");
  }
  std::vector<unsigned> n;
  std::string why;
  if (!Numbers(args, 1, 1, 2, &n, &why)) return UsageError("spi " + why);
  if (n[0] != 1 && n[0] != 2 && n[0] != 4 && n[0] != 11) {
    return UsageError("SPI ports are 1, 2, 4 and 11 (port 1 on its second pins)");
  }
  if (n.size() > 1 && n[1] > 0xF) return UsageError("chip-select flags are bits 0 to 3");
  if (!Load()) return kExitFailed;
  bool ok = true;
  auto f = Need<void(unsigned, unsigned)>("sodimm200_spi", &ok);
  if (!ok) return kExitFailed;
  f(n[0], n.size() > 1 ? n[1] : 0);
  return ShowDone();
}

int Iface(const Args& args) {
  const std::string& name = args[0];
  if (name == "com1" || name == "com2" || name == "com3" || name == "com4") return Serial(args);
  if (name == "can1") return RunModes(args, "sodimm200_can1", {{"on", 1}, {"off", 0}}, true);
  if (name == "can2") return RunModes(args, "sodimm200_can2", {{"on", 1}, {"off", 0}}, true);
  if (name == "sdmmc" || name == "sdmmc2") return Sdmmc(args);
  if (name == "bus") return Bus(args);
  if (name == "display") return Display(args);
  if (name == "camera") return RunModes(args, "sodimm200_camera", {{"on", 1}, {"off", 0}}, true);
  if (name == "spi") return Spi(args);
  if (name == "i2c2") {
    return RunModes(args, "sodimm200_i2c2_hdmi", {{"hdmi", 0}, {"alt", 1}}, false);
  }
  if (name == "usbotg") return RunModes(args, "sodimm200_usbotg", {{"on", 1}, {"off", 0}}, true);
  return UsageError("unknown interface '" + name + "'");
}

struct Interface {
  const char* name;
  const char* forms;  // the words after the name
  const char* summary;
};
constexpr Interface kInterfaces[] = {
    {"com1", "on|off | ex FLAGS", "serial port 1 (ex: with modem lines)"},
    {"com2", "on|off|low | ex FLAGS", "serial port 2"},
    {"com3", "on|off | ex FLAGS", "serial port 3"},
    {"com4", "on|off", "serial port 4"},
    {"can1", "on|off", "CAN port 1"},
    {"can2", "on|off", "CAN port 2"},
    {"sdmmc", "on [EXTRA] | low | off | ex PORT C0 .. C9", "the SD/MMC card interface"},
    {"sdmmc2", "on [EXTRA] | low | off", "the second SD/MMC interface"},
    {"bus", "on|off | ex DATA ADDR CTRL DATA_PC ADDR_PC CTRL_PC | fetch [MODE]",
     "the address and data bus"},
    {"display", "on 16|18|24 [EXTRA] | off", "the parallel display"},
    {"camera", "on|off", "the camera interface"},
    {"spi", "1|2|4|11 [CHIP_SELECTS]", "an SPI port"},
    {"i2c2", "hdmi|alt", "I2C port 2 on its HDMI or its other pins"},
    {"usbotg", "on|off", "the USB OTG port"},
};

std::vector<std::string> g_words;

constexpr char kIfaceHelp[] =
    "Each form calls the library's configurator for the interface on the board's\n"
    "current pad database, prints its result (the last function code served, the\n"
    "routed modem lines of the ex forms, or 'done') and then each pin it routed\n"
    "with its new function. A configurator that returns 0 (its last pad could not\n"
    "take the function) fails with exit 1. 'off' releases the pins to GPIO inputs;\n"
    "'low' drives them low. EXTRA adds pad-control bits (sdmmc defaults to the\n"
    "start-up's 0x30). FLAGS of comN ex: bit 1 RTS, bit 2 CTS; com1 also bit 0 pin\n"
    "23 high and bits 3 to 5 pins 31, 29, 37 as inputs. CHIP_SELECTS: bit n\n"
    "connects chip select n. i2c2 hdmi puts I2C port 2 on pins 194 and 196, alt on\n"
    "pins 149 and 130.";

// Runs the start-up configuration with the board's variant and version on
// the blocks the library mapped at load.
int BoardSetup() {
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return kExitFailed;
  bool ok = true;
  auto skew = Need<unsigned()>("GetProcessorSkew", &ok);
  auto version = Need<unsigned()>("GetModuleVersion", &ok);
  auto deinit = Need<unsigned(void**, void**)>("DeInitMx6Pad", &ok);
  auto setup = Need<unsigned(unsigned, void*, void*, unsigned)>("InitOrvanePad", &ok);
  if (!ok) return kExitFailed;
  void* iomuxc = nullptr;
  void* gpio = nullptr;
  deinit(&iomuxc, &gpio);
  if (iomuxc == nullptr || gpio == nullptr) {
    return Fail("the library has no pad multiplexer or GPIO block mapped");
  }
  const unsigned variant = skew(), v = version();
  setup(variant, iomuxc, gpio, v);
  std::printf("board pins set up for %s, module version 0x%08X\n", VariantText(variant).c_str(), v);
  return kExitDone;
}

void AddIface(CLI::App& app) {
  CLI::App* iface =
      AddGroup(app, "iface", "switch a connector interface onto its pins or release them");
  iface->footer(kIfaceHelp);
  for (const Interface& i : kInterfaces) {
    const std::string name = i.name;
    CLI::App* c = AddCommand(*iface, name, i.summary, [name] {
      Args args{name};
      args.insert(args.end(), g_words.begin(), g_words.end());
      return Iface(args);
    });
    c->add_option("WORDS", g_words, std::string("kestra iface ") + i.name + " " + i.forms)
        ->required();
    c->footer(std::string("usage: kestra iface ") + i.name + " " + i.forms + "\n\n" + kIfaceHelp);
  }
  CLI::App* setup = AddCommand(
      app, "board-setup", "the board's start-up pin configuration (InitOrvanePad)", BoardSetup);
  setup->footer(
      "Builds the pad database for the board's processor variant and module version\n"
      "and puts every module-internal line and connector pin into its start-up state.");
}
KESTRA_COMMAND(AddIface);

}  // namespace
}  // namespace kestra_tool
