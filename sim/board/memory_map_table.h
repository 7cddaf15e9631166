// The physical memory map of the module: which ranges are backed and where
// the register blocks the library uses sit in them. Seen whole by the
// register path, which finds an access's block on every access.
#pragma once

#include <iterator>

#include "board/board_internal.h"
#include "board/memory_map.h"
#include "board/models.h"

namespace sim::board {

inline constexpr Window kWindows[] = {
    {"AIPS1", 0x02000000, 0x00100000, false},  // peripherals: GPIO, CCM, analog, IOMUXC, SSI, WDOG
    {"AIPS2", 0x02100000, 0x00100000, false},  // peripherals: OCOTP, AUDMUX
    {"EIM", 0x08000000, 0x08000000, true},     // external bus: the TTL port, the DFIO windows
    {"DRAM", 0x10000000, 0x04000000, true},    // memory; its top 16 MiB is handed out by the bridge
};

// clang-format off
inline constexpr Block kBlocks[] = {
    {"SSI1",   0x02028000, 0x4000, &kSsiModel,    1},
    {"GPIO1",  0x0209C000, 0x4000, &kGpioModel,   1},
    {"GPIO2",  0x020A0000, 0x4000, &kGpioModel,   2},
    {"GPIO3",  0x020A4000, 0x4000, &kGpioModel,   3},
    {"GPIO4",  0x020A8000, 0x4000, &kGpioModel,   4},
    {"GPIO5",  0x020AC000, 0x4000, &kGpioModel,   5},
    {"GPIO6",  0x020B0000, 0x4000, &kGpioModel,   6},
    {"GPIO7",  0x020B4000, 0x4000, &kGpioModel,   7},
    {"WDOG1",  0x020BC000, 0x4000, &kWatchdogModel, 1},
    {"CCM",    0x020C4000, 0x4000, &kCcmModel,    0},
    {"ANALOG", 0x020C8000, 0x1000, &kAnalogModel, 0},  // PLLs, regulators, temperature monitor
    {"IOMUXC", 0x020E0000, 0x4000, &kIomuxcModel, 0},
    {"OCOTP",  0x021BC000, 0x4000, nullptr,       0},
    {"AUDMUX", 0x021D8000, 0x4000, &kAudmuxModel, 0},
    {"TTL",    0x0A800000, 0x1000, &kTtlPortModel, 0},  // the TTL port register on the external bus
};
// clang-format on
static_assert(std::size(kBlocks) < kMaxBlocks,
              "every block needs a lock and a refusal bit, beside the lock outside them");

}  // namespace sim::board
