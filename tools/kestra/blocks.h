// The register blocks the library maps when a process loads it, and whether
// the board let it map them.
#pragma once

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

}  // namespace kestra_tool
