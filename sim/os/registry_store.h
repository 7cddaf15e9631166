// Where a board keeps its registry: the file registry.dat in the board
// directory, read and written under a lock shared by every process of the
// board (registry.lock beside it). Each process keeps the tree it read and
// reads it again only when another process has changed it since, so a change
// by one process is seen by the next call of any other.
#pragma once

#include <functional>

#include "os/registry_tree.h"

namespace sim::os::reg {

constexpr LONG kErrorRegistryCorrupt = 1015;
constexpr LONG kErrorRegistryIoFailed = 1016;

// Runs body on the board's registry while holding the board-wide lock. When
// body sets *changed and succeeds, the tree is written back before the lock
// is released; a failed write leaves the registry as it was and reports
// kErrorRegistryIoFailed. A registry file that cannot be read is reported as
// kErrorRegistryCorrupt and is never overwritten.
LONG WithRegistry(const std::function<LONG(Tree& tree, bool* changed)>& body);

// Makes what has been written durable on the board's storage.
LONG FlushRegistry();

}  // namespace sim::os::reg
