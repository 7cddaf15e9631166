// The SD/MMC ports: their pads in the order they are set and their codes.
// The on-recipes take the caller's pad-control value.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

constexpr WORD kC = kCallerControl;

// The SD port on the connector (controller 2).
inline constexpr Step kSdConnector[] = {
    {Pin(47), kC, 0, 0x00450229}, {Pin(190), kC, 0, 0x00440229}, {Pin(192), kC, 0, 0x00620229},
    {Pin(81), kC, 0, 0x01620229}, {Pin(85), kC, 0, 0x02620229},  {Pin(51), kC, 0, 0x03620229},
};
// The module's second SD port (controller 1), on module-internal pads.
inline constexpr Step kSdSecond[] = {
    {Slot(194), kC, 0, 0x00450129}, {Slot(192), kC, 0, 0x00440129}, {Slot(190), kC, 0, 0x00620129},
    {Slot(189), kC, 0, 0x01620129}, {Slot(193), kC, 0, 0x02620129}, {Slot(191), kC, 0, 0x03620129},
};
// The 8-bit port (controller 4), on module-internal pads.
inline constexpr Step kSd8Bit[] = {
    {Slot(172), kC, 0, 0x00450429}, {Slot(171), kC, 0, 0x00440429}, {Slot(181), kC, 0, 0x00620429},
    {Slot(182), kC, 0, 0x01620429}, {Slot(183), kC, 0, 0x02620429}, {Slot(184), kC, 0, 0x03620429},
    {Slot(185), kC, 0, 0x04620429}, {Slot(186), kC, 0, 0x05620429}, {Slot(187), kC, 0, 0x06620429},
    {Slot(188), kC, 0, 0x07620429},
};

// Pad-control values: added to the caller's bits when a port is switched
// on, and written when it is released.
struct SdPortControl {
  DWORD on_bits;
  DWORD release;
};
constexpr SdPortControl kSdConnectorControl = {0x1F041, 0x1080};
constexpr SdPortControl kSdSecondControl = {0x17080, 0x170B0};

}  // namespace kestra::connector
