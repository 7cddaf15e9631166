// kestra gpio: one SODIMM pin's GPIO through the library, and the level the
// outside world applies to it on the simulated board.
#include <cstdio>

#include "board/board.h"
#include "board/gpio_pins.h"
#include "command.h"
#include "platform/coredll.h"

namespace kestra_tool {
namespace {

// Filled in by the parser and shared by all the gpio subcommands. The helpers read it directly, so
// the handlers pass no pin or level between them.
struct Options {
  unsigned pin = 0;
  unsigned level = 0;
  bool active_low = false;
  bool json = false;
  bool rising = false;
  bool falling = false;
  unsigned count = 0;  // 0: until the time-out
  // The default is INFINITE for WaitForSingleObject, so without a time-out the monitor waits for
  // as long as it takes. The options stop at 0xFFFFFFFE, which keeps this value out of the user's
  // reach.
  unsigned timeout = 0xFFFFFFFF;
} o;

// Bit 8 of a pin argument, above the connector number in bits 0 to 7.
constexpr unsigned kInvert = 0x100;
// Edge modes for SPinInterruptInit. They refer to the electrical line, so Monitor swaps rising and
// falling for an inverted pin.
constexpr unsigned kModeRising = 2, kModeFalling = 3, kModeBoth = 4;
constexpr unsigned kKeepPadControl = 0xFFFFFFFF;

// Filled in by Prepare, and to be used only after Prepare has returned true, since any entry may
// be null otherwise.
struct PinExports {
  unsigned (*gpio_of)(unsigned);
  unsigned (*get)(unsigned);
  void (*set)(unsigned, unsigned);
  unsigned (*init)(unsigned, unsigned, unsigned);
};

// The pin as the library takes it: bit 8 inverts the level in both ways.
unsigned PinArg() {
  // The bit is set with OR, so giving both --active-low and PIN + 0x100 inverts once and does not
  // cancel out: pin 45 becomes 0x12D either way.
  return o.pin | (o.active_low ? kInvert : 0);
}
unsigned PinNumber() {
  return o.pin & 0xFF;
}

// Loads the library with the blocks a pin's GPIO needs and finds the line.
bool Prepare(PinExports* x, unsigned* gpio, int* status) {
  *status = kExitFailed;
  // The option's range of 1 to 0x1FF lets 0x100 through, which has the inversion bit but no pin
  // number; this test catches it.
  if ((o.pin & 0xFF) == 0) {
    *status = UsageError("pin is 1 to 255, plus 0x100 to invert");
    return false;
  }
  if (!LoadWithBlocks({"IOMUXC", "GPIO"})) return false;
  x->gpio_of = NeedExport<unsigned(unsigned)>("SPinGpio");
  x->get = NeedExport<unsigned(unsigned)>("SPinGpioGet");
  x->set = NeedExport<void(unsigned, unsigned)>("SPinGpioSet");
  x->init = NeedExport<unsigned(unsigned, unsigned, unsigned)>("SPinGpioInit");
  if (!x->gpio_of || !x->get || !x->set || !x->init) return false;
  *gpio = x->gpio_of(o.pin);
  // Zero is taken as "no GPIO", so the handlers work with a nonzero number once Prepare has
  // succeeded. On a false return, status holds the exit code that the handler passes on.
  if (*gpio == 0) {
    Fail("pin " + std::to_string(PinNumber()) + " has no GPIO on this module");
    return false;
  }
  return true;
}

Json PinJson(unsigned gpio) {
  return {{"pin", PinNumber()},
          {"gpio", gpio},
          {"bank", gpio / 32},
          {"line", gpio % 32},
          {"active_low", o.active_low || (o.pin & kInvert) != 0}};
}

int Get() {
  PinExports x;
  unsigned gpio = 0;
  int status = 0;
  if (!Prepare(&x, &gpio, &status)) return status;
  const unsigned level = x.get(PinArg());
  if (o.json) {
    Json j = PinJson(gpio);
    j["level"] = level;
    return PrintJson(j);
  }
  std::printf("%u\n", level);
  return kExitDone;
}

int Input() {
  PinExports x;
  unsigned gpio = 0;
  int status = 0;
  if (!Prepare(&x, &gpio, &status)) return status;
  if (x.init(PinArg(), 0, 0xFFFFFFFF) == 0)
    return Fail("the library could not make the pin a GPIO input");
  const unsigned level = x.get(PinArg());
  if (o.json) {
    Json j = PinJson(gpio);
    j["direction"] = "in";
    j["level"] = level;
    return PrintJson(j);
  }
  std::printf("pin %u (GPIO %u) is an input; it reads %u\n", PinNumber(), gpio, level);
  return kExitDone;
}

int Set(bool make_output) {
  PinExports x;
  unsigned gpio = 0;
  int status = 0;
  if (!Prepare(&x, &gpio, &status)) return status;
  if (make_output) {
    if (x.init(PinArg(), 1, o.level) == 0) {
      return Fail("the library could not make the pin a GPIO output");
    }
  } else {
    x.set(PinArg(), o.level);
  }
  const unsigned now = x.get(PinArg());
  if (now != o.level && make_output) return Fail("the output does not read the level set");
  if (o.json) {
    Json j = PinJson(gpio);
    if (make_output) j["direction"] = "out";
    j["set"] = o.level;
    j["level"] = now;
    PrintJson(j);
  } else {
    std::printf("pin %u (GPIO %u)%s set to %u; it reads %u\n", PinNumber(), gpio,
                make_output ? " is an output," : "", o.level, now);
  }
  if (now != o.level) {
    std::fprintf(stderr,
                 "kestra: note: the pin is an input and keeps the level driven from outside; "
                 "the latch takes effect once it is an output (kestra gpio output)\n");
  }
  return kExitDone;
}

int Drive() {
  PinExports x;
  unsigned gpio = 0;
  int status = 0;
  if (!Prepare(&x, &gpio, &status)) return status;
  const bool physical = (o.level != 0) != (o.active_low || (o.pin & kInvert) != 0);
  sim::board::DrivePin(gpio, physical);
  const unsigned level = x.get(PinArg());
  if (o.json) {
    Json j = PinJson(gpio);
    j["driven"] = o.level;
    j["level"] = level;
    return PrintJson(j);
  }
  std::printf("pin %u (GPIO %u) driven %u from outside; the pin reads %u\n", PinNumber(), gpio,
              o.level, level);
  return kExitDone;
}

// Waits for edges on the pin and prints each with its time (seconds of
// simulated time since the monitor started) and the level after it.
int Monitor() {
  if (o.rising && o.falling) return UsageError("--rising and --falling exclude each other");
  PinExports x;
  unsigned gpio = 0;
  int status = 0;
  if (!Prepare(&x, &gpio, &status)) return status;
  auto arm = NeedExport<unsigned(unsigned, unsigned, unsigned)>("SPinInterruptInit");
  auto clear = NeedExport<void(unsigned)>("SPinClearInterrupt");
  auto attach = NeedExport<int(unsigned, void*, void*, unsigned)>("OEM_InterruptInitialize");
  auto done = NeedExport<void(unsigned)>("OEM_InterruptDone");
  auto disable = NeedExport<void(unsigned)>("OEM_InterruptDisable");
  if (!arm || !clear || !attach || !done || !disable) return kExitFailed;
  const bool inverted = o.active_low || (o.pin & kInvert) != 0;
  // The line's own edge: the pin's rising edge is the line's falling one
  // when the pin is active low.
  unsigned mode = kModeBoth;
  if (o.rising) mode = inverted ? kModeFalling : kModeRising;
  if (o.falling) mode = inverted ? kModeRising : kModeFalling;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return Fail("cannot create the interrupt event");
  const unsigned sysintr = arm(PinArg(), mode, kKeepPadControl);
  if (!attach(sysintr, event, nullptr, 0)) {
    CloseHandle(event);
    return Fail("the kernel bridge refused interrupt " + std::to_string(sysintr));
  }
  // A status left pending from the line's earlier mode is not an edge seen
  // here: clear it and complete the interrupt, as a driver does.
  clear(PinArg());
  done(sysintr);
  WaitForSingleObject(event, 0);
  const char* which = o.rising ? "rising" : o.falling ? "falling" : "both";
  // Said once the line is armed: an edge made after this line is seen (a
  // script waits for it before it drives the pin).
  std::fprintf(stderr, "monitoring pin %u (GPIO %u, SYSINTR 0x%X) for %s edges: ready\n",
               PinNumber(), gpio, sysintr, which);
  const std::uint64_t start = sim::board::NowMicroseconds();
  unsigned seen = 0;
  int result = kExitDone;
  while (o.count == 0 || seen < o.count) {
    const DWORD r = WaitForSingleObject(event, o.timeout);
    if (r != WAIT_OBJECT_0) {
      if (seen == 0) result = Fail("no edge before the time-out");
      break;
    }
    const std::uint64_t at = sim::board::NowMicroseconds() - start;
    const unsigned level = x.get(PinArg());
    clear(PinArg());
    done(sysintr);
    const char* edge = o.rising ? "rising" : o.falling ? "falling" : level ? "rising" : "falling";
    ++seen;
    // One line per edge, out at once: an interrupted monitor keeps every
    // edge it saw.
    if (o.json) {
      Json j = PinJson(gpio);
      j["sysintr"] = sysintr;
      j["time_us"] = at;
      j["edge"] = edge;
      j["level"] = level;
      PrintJson(j);
    } else {
      std::printf("%llu.%06llu  %-7s  pin %u now %u\n",
                  static_cast<unsigned long long>(at / 1000000),
                  static_cast<unsigned long long>(at % 1000000), edge, PinNumber(), level);
    }
    std::fflush(stdout);
  }
  disable(sysintr);
  CloseHandle(event);
  return result;
}

void AddPin(CLI::App* c) {
  AddNumber(c, "PIN", &o.pin, 1, 0x1FF, "the SODIMM pin (1 to 255; plus 0x100 inverts)",
            "1 to 255 (or 0x101 to 0x1FF, inverted)")
      ->required();
  c->add_flag("--active-low", o.active_low, "the pin's level is the line's inverted");
}

void AddLevel(CLI::App* c) {
  AddNumber(c, "LEVEL", &o.level, 0, 1, "0 or 1")->required();
}

void AddGpio(CLI::App& app) {
  CLI::App* gpio = AddGroup(app, "gpio", "read, drive, configure or watch one SODIMM pin's GPIO");
  gpio->footer(
      "PIN is the connector pin; --active-low (or PIN + 0x100) makes 1 the low line\n"
      "level, both when reading and when setting. 'drive' applies a level from outside\n"
      "the module on the simulated board, as a switch or a peer would.");
  CLI::App* get = AddCommand(*gpio, "get", "the pin's level", Get);
  AddPin(get);
  AddJson(get, &o.json);
  CLI::App* input = AddCommand(*gpio, "input", "make the pin a GPIO input", Input);
  AddPin(input);
  AddJson(input, &o.json);
  CLI::App* set = AddCommand(*gpio, "set", "set the level of the pin's output latch",
                             [] { return Set(false); });
  AddPin(set);
  AddLevel(set);
  AddJson(set, &o.json);
  CLI::App* output =
      AddCommand(*gpio, "output", "make the pin a GPIO output at LEVEL", [] { return Set(true); });
  AddPin(output);
  AddLevel(output);
  AddJson(output, &o.json);
  CLI::App* drive = AddCommand(*gpio, "drive", "apply LEVEL to the pin from outside", Drive);
  AddPin(drive);
  AddLevel(drive);
  AddJson(drive, &o.json);
  CLI::App* monitor =
      AddCommand(*gpio, "monitor", "print each edge on the pin with its time", Monitor);
  AddPin(monitor);
  monitor->add_flag("--rising", o.rising, "only rising edges");
  monitor->add_flag("--falling", o.falling, "only falling edges");
  AddNumber(monitor, "--count", &o.count, 1, 0xFFFFFFFF, "stop after N edges")->type_name("N");
  AddNumber(monitor, "--timeout", &o.timeout, 0, 0xFFFFFFFE,
            "give up after MS milliseconds without an edge")
      ->type_name("MS");
  AddJson(monitor, &o.json);
  monitor->footer(
      "Each edge is one line (with --json one JSON object a line), written as it\n"
      "comes: Ctrl-C or SIGTERM keeps every edge already shown. Once the line is\n"
      "armed the monitor says so on standard error (\"...: ready\"); an edge made\n"
      "after that is seen.");
  // The earlier form: one edge of either kind, with an optional time-out.
  CLI::App* wait =
      AddCommand(*gpio, "wait", "wait for one edge on the pin (monitor --count 1)", [] {
        o.count = 1;
        return Monitor();
      });
  AddPin(wait);
  AddNumber(wait, "TIMEOUT_MS", &o.timeout, 0, 0xFFFFFFFE, "give up after this many milliseconds");
  AddJson(wait, &o.json);
}
KESTRA_COMMAND(AddGpio, "gpio");

}  // namespace
}  // namespace kestra_tool
