/*
 * Hands out the header's constant tables as spans, without copying them.
 */
#include "board/memory_map_table.h"

namespace sim::board {

std::span<const Window> Windows() {
  return kWindows;
}
std::span<const Block> Blocks() {
  return kBlocks;
}

}  // namespace sim::board
