// The board's own facts written into a new board, and what a process drops
// when it leaves a board.
#include <cstdio>
#include <string>

#include "board/board_internal.h"
#include "board/bridge_services.h"
#include "board/interrupts.h"
#include "board/memory_map.h"
#include "os/registry_api.h"
#include "os/registry_store.h"

namespace sim::board {

namespace {
constexpr std::uint32_t kOcotpPhysical = 0x021BC000;
constexpr std::uint32_t kRevisionFuse = 0x660;
}  // namespace

void ProvisionBoard(const BoardConfig& config) {
  Poke32(kOcotpPhysical + kRevisionFuse, config.revision);
  // One write of the registry, made durable.
  char text[96];
  std::snprintf(text, sizeof text,
                "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"ProcessorSkew\"=dword:%08x\n",
                config.variant);
  std::string error;
  if (sim::os::RegistryImportText(text, &error)) sim::os::reg::FlushRegistry();
}

void DetachHooks() {
  if (!Attached()) return;
  DropProcessInterrupts();
  DropProcessMappings();
}

}  // namespace sim::board
