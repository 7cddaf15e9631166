// The processor of the simulated module as the code running on it sees it:
// its main ID register (CP15 c0), fixed when the board is created.
#pragma once

#include <cstdint>

namespace sim::board {

// An i.MX6's Cortex-A9 cores, revision r2p10.
constexpr std::uint32_t kCortexA9MainId = 0x412FC09A;

// The main ID register of a variant's real processor.
std::uint32_t VariantMainId(std::uint32_t variant);
// The board's main ID register.
std::uint32_t MainId();

// Called while a board is provisioned.
void ProvisionProcessor(std::uint32_t main_id, std::uint32_t variant);

}  // namespace sim::board
