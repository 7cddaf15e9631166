// What the process's local heap holds: blocks from LocalAlloc that have not
// been given back with LocalFree, as a leak check of a caller sees them.
#pragma once

#include <cstddef>

namespace sim::os {

std::size_t LiveLocalBlocks();

}  // namespace sim::os
