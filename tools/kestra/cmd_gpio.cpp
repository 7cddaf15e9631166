// kestra gpio: one SODIMM pin's GPIO through the library, and the level the
// outside world applies to it on the simulated board.
#include <cstdio>

#include "board/gpio_pins.h"
#include "command.h"
#include "platform/coredll.h"

// The event services of the platform stand-in may be absent from a build.
#pragma weak CreateEventW
#pragma weak WaitForSingleObject
#pragma weak CloseHandle

namespace kestra_tool {
namespace {

const Command& GpioCommand();

bool ParsePin(const std::string& text, unsigned* pin) {
  unsigned long long v = 0;
  if (!ParseNumber(text, &v) || v > 0x1FF || (v & 0xFF) == 0) return false;
  *pin = static_cast<unsigned>(v);
  return true;
}

bool ParseLevel(const std::string& text, unsigned* level) {
  if (text != "0" && text != "1") return false;
  *level = text == "1" ? 1 : 0;
  return true;
}

int Gpio(const Args& args) {
  const Command& me = GpioCommand();
  if (args.size() < 2) return UsageError(me, "an action and a pin are needed");
  const std::string& action = args[0];
  unsigned pin = 0;
  if (!ParsePin(args[1], &pin)) return UsageError(me, "pin is 1 to 255, plus 0x100 to invert");
  unsigned level = 1;
  unsigned timeout = 0xFFFFFFFF;
  const bool takes_level = action == "set" || action == "output" || action == "drive";
  if (takes_level && args.size() == 3 && !ParseLevel(args[2], &level)) {
    return UsageError(me, "level is 0 or 1");
  }
  if (action == "drive" && args.size() != 3) return UsageError(me, "drive needs a level");
  if (action == "wait" && args.size() == 3) {
    unsigned long long t = 0;
    if (!ParseNumber(args[2], &t) || t >= 0xFFFFFFFF) return UsageError(me, "bad time-out");
    timeout = static_cast<unsigned>(t);
  }
  if (args.size() > (takes_level || action == "wait" ? 3u : 2u)) {
    return UsageError(me, "too many arguments");
  }
  if (!LoadLibrary()) return 1;
  auto gpio_of = Export<unsigned(unsigned)>("SPinGpio");
  auto get = Export<unsigned(unsigned)>("SPinGpioGet");
  auto set = Export<void(unsigned, unsigned)>("SPinGpioSet");
  auto init = Export<unsigned(unsigned, unsigned, unsigned)>("SPinGpioInit");
  auto arm = Export<unsigned(unsigned, unsigned, unsigned)>("SPinInterruptInit");
  auto clear = Export<void(unsigned)>("SPinClearInterrupt");
  auto attach = Export<int(unsigned, void*, void*, unsigned)>("OEM_InterruptInitialize");
  auto done = Export<void(unsigned)>("OEM_InterruptDone");
  if (!gpio_of || !get || !set || !init || !arm || !clear || !attach || !done) {
    return Fail("the library lacks its pin exports");
  }
  const unsigned gpio = gpio_of(pin);
  if (gpio == 0) return Fail("pin " + std::to_string(pin & 0xFF) + " has no GPIO on this module");

  if (action == "get") {
    std::printf("%u\n", get(pin));
  } else if (action == "set") {
    set(pin, level);
  } else if (action == "input") {
    init(pin, 0, 0xFFFFFFFF);
  } else if (action == "output") {
    init(pin, 1, level);
  } else if (action == "drive") {
    sim::board::DrivePin(gpio, level != 0);
    std::printf("pin %u (GPIO %u) driven %u from outside; the pad reads %u\n", pin & 0xFF, gpio,
                level, sim::board::PadLevel(gpio) ? 1 : 0);
  } else if (action == "wait") {
    if (CreateEventW == nullptr || WaitForSingleObject == nullptr) {
      return Fail("this build of the platform has no events to wait on");
    }
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return Fail("cannot create the interrupt event");
    const unsigned sysintr = arm(pin, 4, 0xFFFFFFFF);  // both edges, pad control kept
    if (!attach(sysintr, event, nullptr, 0)) {
      CloseHandle(event);
      return Fail("the kernel bridge refused interrupt " + std::to_string(sysintr));
    }
    std::printf("waiting for SYSINTR 0x%X (pin %u, GPIO %u)...\n", sysintr, pin & 0xFF, gpio);
    std::fflush(stdout);
    const DWORD r = WaitForSingleObject(event, timeout);
    clear(pin);
    done(sysintr);
    CloseHandle(event);
    if (r != WAIT_OBJECT_0) return Fail("no interrupt before the time-out");
    std::printf("interrupt: pin %u now %u\n", pin & 0xFF, get(pin));
  } else {
    return UsageError(me, "unknown action '" + action + "'");
  }
  return 0;
}

KESTRA_COMMAND({"gpio", "read, drive, configure or wait on one SODIMM pin's GPIO",
                "kestra gpio get|input PIN | set|output PIN [0|1] | drive PIN 0|1 | "
                "wait PIN [TIMEOUT_MS]",
                Gpio});

const Command& GpioCommand() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "gpio") return c;
  }
  static const Command none{"gpio", "", "", nullptr};
  return none;
}

}  // namespace
}  // namespace kestra_tool
