// The register blocks the library maps when a process loads it, and whether
// the board let it map them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame/hardware.h"

namespace kestra_tool {

struct LoadBlock {
  const char* name;
  const char* what;
  kestra::MappedBlock block;
};

std::span<const LoadBlock> LoadBlocks();

// Why the library cannot have the block mapped on this board, or empty when
// nothing stands in its way.
std::string WhyUnmapped(const LoadBlock& block);

// The same for the block of the board's memory map that holds physical
// (SSI1, AUDMUX, TTL, ...), or empty when the library can map it.
std::string WhyUnmappedAt(std::uint32_t physical);

// Fails naming the block ("the library could not map SSI1 (what): why")
// when the board keeps the library from mapping physical; true otherwise.
bool BoardLetsMap(std::uint32_t physical, const char* what);

}  // namespace kestra_tool
