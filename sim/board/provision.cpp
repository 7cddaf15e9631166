// The board's own facts written into a new board, and what a process drops
// when it leaves a board.
#include <cstdio>
#include <string>

#include "board/board_internal.h"
#include "board/bridge_services.h"
#include "board/display_driver.h"
#include "board/flashdisk.h"
#include "board/identity.h"
#include "board/interrupts.h"
#include "board/memory_map.h"
#include "board/processor.h"
#include "board/temperature.h"
#include "board/touch_driver.h"
#include "board/trace.h"
#include "os/registry_api.h"
#include "os/registry_writer.h"

namespace sim::board {

namespace {
constexpr std::uint32_t kOcotpPhysical = 0x021BC000;
constexpr std::uint32_t kRevisionFuse = 0x660;
}  // namespace

void ProvisionBoard(const BoardConfig& config) {
  Poke32(kOcotpPhysical + kRevisionFuse, config.revision);
  ProvisionProcessor(config.main_id, config.variant);
  ProvisionTemperature();
  ProvisionTouchDriver();
  ProvisionDisplay();
  ProvisionIdentity();
  char variant[96];
  std::snprintf(variant, sizeof variant,
                "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"ProcessorSkew\"=dword:%08x\n",
                config.variant);
  std::string text = variant;
  // The touch driver's key, with the system interrupt of the touch
  // controller that the kernel may take as a wake-up source.
  char touch[96];
  std::snprintf(touch, sizeof touch,
                "\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\TOUCH]\n\"SysIntr\"=dword:%08x\n",
                kTouchSysIntr);
  text += touch;
  ProvisionStorage(&text);
  // One write of the registry (whole, then renamed into place). It is not
  // flushed to the disk: no other file of a new board is either, and a
  // flush costs more than the whole of the rest of creating a board. A
  // second write would replace the first, and the host's file system writes
  // a file out at once when it replaces another.
  std::string error;
  if (!sim::os::RegistryImportText(text, &error)) {
    std::fprintf(stderr, "kestra: the registry of a new board: %s\n", error.c_str());
  }
}

void DetachHooks() {
  if (!Attached()) return;
  sim::os::StopRegistryWriter();
  DropProcessInterrupts();
  DropProcessMappings();
  LeaveRecords();
}

}  // namespace sim::board
