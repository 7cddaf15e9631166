// The board's start-up pin configuration and the RGMII Ethernet pads.
#include "connector/board_setup.h"

#include "connector/connector_exports.h"
#include "connector/startup_recipes.h"
#include "exports/export.h"

namespace kestra::connector {

// The row's kind decides which pad-control bits are added, and rows run in table order through
// RunStep.
DWORD ConfigureRgmiiPads(DWORD mode, DWORD extra) {
  const bool table_x = OnTableX();
  DWORD result = 0;
  for (const RgmiiPad& pad : kRgmiiPads) {
    const WORD slot = table_x ? pad.slot_x : pad.slot_qu;
    // Slot 0 marks a row with no pad on this table.
    if (slot == 0) continue;
    // The step starts as a GPIO input, so mode 0 needs no further change; when switched on, input
    // pads keep kRgmiiInput.
    Step step{Slot(slot), 0, kRgmiiInput, kGpioIn};
    if (mode != 0) {
      step.code = pad.code;
      if (pad.kind == RgmiiKind::kOutput) step.control = extra | kRgmiiOutputBits;
      if (pad.kind == RgmiiKind::kReferenceClock) step.control = extra | kRgmiiClockBits;
    }
    result = RunStep(step);
  }
  return result;
}

}  // namespace kestra::connector

using namespace kestra::connector;

KESTRA_API DWORD WINAPI InitOrvanePad(DWORD variant, PVOID iomuxc_base, PVOID gpio_base,
                                      DWORD version) {
  // Must come first: OnTableX and the walks below work on the current pad database.
  InitMx6Pad(variant, iomuxc_base, gpio_base, version);
  // Only kPortInstance steps use this value.
  const WalkContext audio{OnTableX() ? kAudioPortX : kAudioPortQU};
  Walk(kStartupFirst);
  sodimm200_sdmmc2(1, 0x30);
  Walk(kStartupSecond, audio);
  sodimm200_sdmmc(1, 0x30);
  sodimm200_com1(1);
  sodimm200_com2(0);
  sodimm200_com3(0);
  sodimm200_addrdatabus(0);
  sodimm200_camera(0);
  sodimm200_display(0, 0x10);
  Walk(kStartupThird);
  ConfigureRgmiiPads(0, 0x30);
  Walk(kStartupLast);
  return 1;
}
