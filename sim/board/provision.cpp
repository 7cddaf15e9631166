// The board's own facts written into a new board, and what a process drops
// when it leaves a board.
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
#include "os/registry_writer.h"
#include "platform/coredll.h"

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
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\QMV", 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    const DWORD variant = config.variant;
    RegSetValueExW(key, u"ProcessorSkew", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&variant),
                   sizeof variant);
    RegFlushKey(key);
    RegCloseKey(key);
  }
  ProvisionStorage();
}

void DetachHooks() {
  if (!Attached()) return;
  sim::os::StopRegistryWriter();
  DropProcessInterrupts();
  DropProcessMappings();
}

}  // namespace sim::board
