// The module's RGMII Ethernet pads, switched by the board set-up.
#pragma once

#include "platform/ce_types.h"

namespace kestra::connector {

// Mode 0 releases the pads to GPIO inputs; any other mode switches them on
// with the caller's pad-control bits added to the outputs and the clock.
// Returns the last PadSetFunction result.
DWORD ConfigureRgmiiPads(DWORD mode, DWORD extra);

}  // namespace kestra::connector
