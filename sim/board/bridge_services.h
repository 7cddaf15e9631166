// Further services of the kernel bridge: the platform's own requests (HAL
// codes, identification, ...) that later subsystems answer. Each registers
// the codes it serves; an unknown code fails with ERROR_NOT_SUPPORTED.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/ce_types.h"

namespace sim::board {

using BridgeHandler =
    std::function<BOOL(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned)>;

void RegisterBridgeService(DWORD code, BridgeHandler handler);
BOOL BridgeService(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                   LPDWORD returned);

// Mappings this process holds through the bridge (not yet unmapped).
std::size_t LiveMappings();
void DropProcessMappings();

}  // namespace sim::board
