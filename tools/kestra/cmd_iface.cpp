// kestra iface: switch a connector interface onto its pins or release them
// through the library's configurators; kestra board-setup: the board's
// start-up pin configuration.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "pin_view.h"

namespace kestra_tool {
namespace {

PinMap g_before;
bool g_json = false;
// What the configurator answered, for --json (its text is the first line).
Json g_report = Json::object();

// The configurator's answer: its line, or a field of the JSON document.
void Report(const char* key, const Json& value, const std::string& text) {
  if (g_json) {
    g_report[key] = value;
  } else {
    std::printf("%s\n", text.c_str());
  }
}

// Loads the library with the pad and GPIO blocks mapped and notes the pins
// as they are, so that what the configurator routed can be shown after.
bool Load() {
  // The snapshot is taken only once the load has succeeded. On false from either step the handlers
  // return kExitFailed without calling a configurator.
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return false;
  return ReadPinMap(&g_before);
}

// The pins whose function the configurator changed, with the new one.
void ShowRouted() {
  PinMap after;
  if (!ReadPinMap(&after)) return;
  int changed = 0;
  Json pins = Json::array();
  for (std::size_t i = 0; i < after.pins.size() && i < g_before.pins.size(); ++i) {
    const PinState& was = g_before.pins[i];
    const PinState& now = after.pins[i];
    if (now.gpio == 0 || (now.alt == was.alt && now.function == was.function &&
                          now.output == was.output && now.level == was.level)) {
      continue;
    }
    const bool gpio = now.holder.rfind("GPIO", 0) == 0;
    ++changed;
    if (g_json) {
      Json pin = {{"pin", now.pin}, {"function", now.function}, {"alt", now.alt}};
      if (gpio) pin["direction"] = now.output ? "out" : "in";
      if (gpio && now.output) pin["level"] = now.level;
      pin["was"] = was.function;
      pins.push_back(pin);
      continue;
    }
    std::string state = now.function + " (ALT" + std::to_string(now.alt) + ")";
    if (gpio) state += now.output ? ", output " + std::to_string(now.level) : ", input";
    std::printf("  pin %-3u %-32s was %s\n", now.pin, state.c_str(), was.function.c_str());
  }
  if (g_json) {
    g_report["pins"] = pins;
    PrintJson(g_report);
  } else if (changed == 0) {
    std::printf("  no pin changed (each already carried its function)\n");
  }
}

// A configurator's result: the last function code it served, 0 when the
// last pad could not take it.
int ShowResult(unsigned result) {
  if (result == 0) {
    return Fail("the configurator returned 0: the last pad could not take its function");
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", result);
  Report("result", result, text);
  ShowRouted();
  return kExitDone;
}

int ShowDone() {
  Report("result", "done", "done");
  ShowRouted();
  return kExitDone;
}

// The numbers of the forms that take them.
constexpr unsigned long long kNotGiven = ~0ull;

struct Options {
  unsigned flags = 0;
  // kNotGiven needs more than 32 bits, while EXTRA is limited to 0xFFFFFFFF, so no number on the
  // command line can be mistaken for it. A given 0 stays distinct from an absent EXTRA.
  unsigned long long extra = kNotGiven;
  unsigned port = 0;
  unsigned width = 0;
  unsigned chip_selects = 0;
  // Used by bus fetch alone; on, off and low carry their modes inside their handlers.
  unsigned mode = 0;
  std::vector<unsigned> controls;  // sdmmc ex C0..C9, bus ex: six values
} o;

// A configurator that takes a mode and returns its last function code.
int Modes(const char* export_name, unsigned mode) {
  // The library has to be loaded before its export can be looked up, and the snapshot must predate
  // the call. The other iface handlers keep the same order.
  if (!Load()) return kExitFailed;
  auto f = NeedExport<unsigned(unsigned)>(export_name);
  if (f == nullptr) return kExitFailed;
  return ShowResult(f(mode));
}

// One that takes a mode and returns nothing.
int VoidModes(const char* export_name, unsigned mode) {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<void(unsigned)>(export_name);
  if (f == nullptr) return kExitFailed;
  f(mode);
  return ShowDone();
}

// comN ex FLAGS: the ex configurator, printing the routed-lines mask.
int SerialEx(const char* export_name) {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<unsigned(unsigned)>(export_name);
  if (f == nullptr) return kExitFailed;
  const unsigned mask = f(o.flags);
  char text[32];
  std::snprintf(text, sizeof text, "routed 0x%X%s%s", mask, mask & 1 ? " rts" : "",
                mask & 2 ? " cts" : "");
  if (g_json) {
    g_report["rts"] = (mask & 1) != 0;
    g_report["cts"] = (mask & 2) != 0;
  }
  Report("routed", mask, text);
  ShowRouted();
  return kExitDone;
}

int Sdmmc(const char* export_name, unsigned mode) {
  // The board set-up's extra pad-control bits unless others are given.
  const unsigned extra = o.extra == kNotGiven ? 0x30 : static_cast<unsigned>(o.extra);
  if (!Load()) return kExitFailed;
  auto f = NeedExport<unsigned(unsigned, unsigned)>(export_name);
  if (f == nullptr) return kExitFailed;
  return ShowResult(f(mode, extra));
}

int SdmmcEx() {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<void(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                           unsigned, unsigned, unsigned, unsigned)>("sodimm200_sdmmcex");
  if (f == nullptr) return kExitFailed;
  // The indexing below is unchecked. It relies on the required option in AddSdmmc, which demands
  // exactly ten values.
  const std::vector<unsigned>& c = o.controls;
  f(o.port, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
  return ShowDone();
}

int BusEx() {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<void(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned)>(
      "sodimm200_addrdatabusex");
  if (f == nullptr) return kExitFailed;
  // The six values go over in the order of the option's help: DATA ADDR CTRL, then the pad
  // controls for each in the same order. AddBus demands exactly six, which keeps the indexing in
  // range.
  const std::vector<unsigned>& c = o.controls;
  f(c[0], c[1], c[2], c[3], c[4], c[5]);
  return ShowDone();
}

int BusFetch() {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<unsigned(unsigned)>("sodimm200_fetchaddrbus");
  if (f == nullptr) return kExitFailed;
  const unsigned lines = f(o.mode);
  char text[32];
  std::snprintf(text, sizeof text, "address lines 0x%07X", lines);
  Report("address_lines", lines, text);
  ShowRouted();
  return kExitDone;
}

// A width of 0 is the release form: display off calls this with 0, 0, while display on can only
// pass 16, 18 or 24.
int Display(int width, unsigned extra) {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<void(int, unsigned)>("sodimm200_display");
  if (f == nullptr) return kExitFailed;
  f(width, extra);
  return ShowDone();
}

int Spi() {
  if (!Load()) return kExitFailed;
  auto f = NeedExport<void(unsigned, unsigned)>("sodimm200_spi");
  if (f == nullptr) return kExitFailed;
  // Without CHIP_SELECTS the mask stays 0, which asks for no chip select.
  f(o.port, o.chip_selects);
  return ShowDone();
}

constexpr char kIfaceHelp[] =
    "Each form calls the library's configurator for the interface on the board's\n"
    "current pad database, prints its result (the last function code served, the\n"
    "routed modem lines of the ex forms, or 'done') and then each pin it routed\n"
    "with its new function. A configurator that returns 0 (its last pad could not\n"
    "take the function) fails with exit 1. 'off' releases the pins to GPIO inputs;\n"
    "'low' drives them low. Show the outcome with 'kestra pins'.";

// iface NAME on|off[|low], each word a subcommand calling the configurator
// with its mode.
struct ModeWord {
  const char* word;
  // The number's meaning belongs to the configurator: 0 releases the pins for com1, yet for i2c2
  // it selects pins 194 and 196.
  unsigned mode;
  const char* summary;
};
constexpr ModeWord kOn = {"on", 1, "switch the interface onto its pins"};
constexpr ModeWord kOff = {"off", 0, "release its pins to GPIO inputs"};
constexpr ModeWord kLow = {"low", 2, "drive its pins low"};

CLI::App* Interface(CLI::App& iface, const char* name, const char* summary) {
  CLI::App* c = AddGroup(iface, name, summary);
  c->footer(kIfaceHelp);
  return c;
}

void AddModes(CLI::App* c, const char* export_name, std::initializer_list<ModeWord> words,
              bool returns_result) {
  for (const ModeWord& w : words) {
    // The handler runs after this function has returned, when the word list no longer exists, so
    // the mode is copied and captured by value. The captured export_name is a bare pointer:
    // callers must pass text that lives as long as the program, such as a string literal.
    const unsigned mode = w.mode;
    AddCommand(*c, w.word, w.summary, [export_name, mode, returns_result] {
      return returns_result ? Modes(export_name, mode) : VoidModes(export_name, mode);
    });
  }
}

void AddSerial(CLI::App& iface) {
  struct Port {
    const char* name;
    const char* plain;
    const char* ex;
    bool low;
    bool returns_result;
  };
  // The low column marks the port that also takes 'low'. A null ex name means the port gets no ex
  // form, and returns_result picks between Modes and VoidModes, so it must agree with the export's
  // real return type.
  static constexpr Port kPorts[] = {
      {"com1", "sodimm200_com1", "sodimm200_com1ex", false, true},
      {"com2", "sodimm200_com2", "sodimm200_com2ex", true, true},
      {"com3", "sodimm200_com3", "sodimm200_com3ex", false, true},
      {"com4", "sodimm200_com4", nullptr, false, false},
  };
  for (const Port& p : kPorts) {
    CLI::App* c = Interface(iface, p.name, "a serial port");
    // Two calls are needed because a conditional expression cannot choose between braced lists.
    if (p.low) {
      AddModes(c, p.plain, {kOn, kOff, kLow}, p.returns_result);
    } else {
      AddModes(c, p.plain, {kOn, kOff}, p.returns_result);
    }
    if (p.ex == nullptr) continue;
    const char* ex_name = p.ex;
    CLI::App* ex = AddCommand(*c, "ex", "the port with its modem lines; prints the lines routed",
                              [ex_name] { return SerialEx(ex_name); });
    // The full 32-bit range is accepted and handed on unchanged; bits outside the described ones
    // are not filtered here.
    AddNumber(ex, "FLAGS", &o.flags, 0, 0xFFFFFFFF,
              "bit 1 RTS, bit 2 CTS; com1 also bit 0 pin 23 high and bits 3 to 5 pins 31, 29, "
              "37 as inputs")
        ->required();
  }
}

void AddSdmmc(CLI::App& iface) {
  for (const char* name : {"sdmmc", "sdmmc2"}) {
    // Going through std::string compares the characters; comparing the two char pointers directly
    // would compare addresses.
    const bool second = std::string(name) == "sdmmc2";
    const char* export_name = second ? "sodimm200_sdmmc2" : "sodimm200_sdmmc";
    CLI::App* c = Interface(iface, name,
                            second ? "the second SD/MMC interface" : "the SD/MMC card interface");
    // The modes 1, 2 and 0 are those of kOn, kLow and kOff. They are passed through Sdmmc rather
    // than AddModes because these configurators take the extra pad-control bits as a second
    // argument.
    CLI::App* on =
        AddCommand(*c, "on", kOn.summary, [export_name] { return Sdmmc(export_name, 1); });
    AddNumber(on, "EXTRA", &o.extra, 0, 0xFFFFFFFF,
              "pad-control bits added (default the start-up's 0x30)");
    AddCommand(*c, "low", kLow.summary, [export_name] { return Sdmmc(export_name, 2); });
    AddCommand(*c, "off", kOff.summary, [export_name] { return Sdmmc(export_name, 0); });
    // The ex form takes the port as an argument, so it is offered once, under sdmmc.
    if (second) continue;
    CLI::App* ex = AddCommand(*c, "ex", "the general form: a port and ten pad controls", SdmmcEx);
    AddNumber(ex, "PORT", &o.port, 0, 0xFFFFFFFF, "the port")->required();
    ex->add_option("C", o.controls, "C0 to C9, ten numbers")->required()->expected(10);
  }
}

void AddBus(CLI::App& iface) {
  CLI::App* c = Interface(iface, "bus", "the address and data bus");
  AddModes(c, "sodimm200_addrdatabus", {kOn, kOff}, true);
  CLI::App* ex = AddCommand(*c, "ex", "the general form: lines and their pad controls", BusEx);
  // Fills the same vector as sdmmc ex, with a different count; each option's expected() is what
  // makes the length right for its handler.
  ex->add_option("VALUES", o.controls, "DATA ADDR CTRL DATA_PC ADDR_PC CTRL_PC")
      ->required()
      ->expected(6);
  CLI::App* fetch =
      AddCommand(*c, "fetch", "the address lines the bus has in MODE (default 0)", BusFetch);
  AddNumber(fetch, "MODE", &o.mode, 0, 0xFFFFFFFF, "the mode");
}

void AddDisplay(CLI::App& iface) {
  CLI::App* c = Interface(iface, "display", "the parallel display");
  // o is read when the command runs, after parsing, not while it is being registered. An absent
  // EXTRA becomes 0 here, unlike the 0x30 of the SD/MMC forms.
  CLI::App* on = AddCommand(*c, "on", "the display with WIDTH data lines", [] {
    return Display(static_cast<int>(o.width),
                   o.extra == kNotGiven ? 0 : static_cast<unsigned>(o.extra));
  });
  // The membership check also keeps 0 out, which would otherwise turn 'on' into the release call.
  on->add_option("WIDTH", o.width, "16, 18 or 24 data lines")
      ->required()
      ->check(CLI::IsMember({16u, 18u, 24u}));
  AddNumber(on, "EXTRA", &o.extra, 0, 0xFFFFFFFF, "pad-control bits added");
  AddCommand(*c, "off", kOff.summary, [] { return Display(0, 0); });
}

void AddSpi(CLI::App& iface) {
  // Added as a plain command, not through Interface, because there are no on and off words beneath
  // it.
  CLI::App* c = AddCommand(iface, "spi", "an SPI port onto its pins", Spi);
  c->add_option("PORT", o.port, "1, 2, 4 or 11 (port 1 on its second pins)")
      ->required()
      ->check(CLI::IsMember({1u, 2u, 4u, 11u}));
  // Four bits, for chip selects 0 to 3: 0x5 connects 0 and 2.
  AddNumber(c, "CHIP_SELECTS", &o.chip_selects, 0, 0xF, "bit n connects chip select n");
  c->footer("SPI ports have no release; give their pins to another interface.\n\n" +
            std::string(kIfaceHelp));
}

// Runs the start-up configuration with the board's variant and version on
// the blocks the library mapped at load.
int BoardSetup() {
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return kExitFailed;
  auto skew = NeedExport<unsigned()>("GetProcessorSkew");
  auto version = NeedExport<unsigned()>("GetModuleVersion");
  auto deinit = NeedExport<unsigned(void**, void**)>("DeInitMx6Pad");
  auto setup = NeedExport<unsigned(unsigned, void*, void*, unsigned)>("InitOrvanePad");
  if (!skew || !version || !deinit || !setup) return kExitFailed;
  void* iomuxc = nullptr;
  void* gpio = nullptr;
  deinit(&iomuxc, &gpio);
  if (iomuxc == nullptr || gpio == nullptr) {
    return Fail("the library has no pad multiplexer or GPIO block mapped");
  }
  const unsigned variant = skew(), v = version();
  setup(variant, iomuxc, gpio, v);
  if (g_json) {
    return PrintJson(
        {{"variant", variant}, {"variant_name", VariantName(variant)}, {"version", v}});
  }
  std::printf("board pins set up for %s, module version 0x%08X\n", VariantText(variant).c_str(), v);
  return kExitDone;
}

void AddIface(CLI::App& app) {
  CLI::App* iface =
      AddGroup(app, "iface", "switch a connector interface onto its pins or release them");
  iface->footer(kIfaceHelp);
  AddSerial(*iface);
  AddModes(Interface(*iface, "can1", "CAN port 1"), "sodimm200_can1", {kOn, kOff}, true);
  AddModes(Interface(*iface, "can2", "CAN port 2"), "sodimm200_can2", {kOn, kOff}, true);
  AddSdmmc(*iface);
  AddBus(*iface);
  AddDisplay(*iface);
  AddModes(Interface(*iface, "camera", "the camera interface"), "sodimm200_camera", {kOn, kOff},
           true);
  AddSpi(*iface);
  CLI::App* i2c2 = Interface(*iface, "i2c2", "I2C port 2 on its HDMI pins (194, 196) or others");
  AddModes(i2c2, "sodimm200_i2c2_hdmi",
           {{"hdmi", 0, "on pins 194 and 196"}, {"alt", 1, "on pins 149 and 130"}}, false);
  AddModes(Interface(*iface, "usbotg", "the USB OTG port"), "sodimm200_usbotg", {kOn, kOff}, true);
  // Every form that runs prints its result and the pins it routed.
  std::function<void(CLI::App*)> add_json = [&](CLI::App* c) {
    const auto subs = c->get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) {
      AddJson(c, &g_json)->description("print the result and the pins routed as JSON");
    }
    for (CLI::App* sub : subs) add_json(sub);
  };
  add_json(iface);
  CLI::App* setup = AddCommand(
      app, "board-setup", "the board's start-up pin configuration (InitOrvanePad)", BoardSetup);
  AddJson(setup, &g_json);
  setup->footer(
      "Builds the pad database for the board's processor variant and module version\n"
      "and puts every module-internal line and connector pin into its start-up state.");
}
KESTRA_COMMAND(AddIface, "iface");

}  // namespace
}  // namespace kestra_tool
