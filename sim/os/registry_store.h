// Where a board keeps its registry: the file registry.dat in the board
// directory, read and written under a lock shared by every process of the
// board (registry.lock beside it). Each process keeps the tree it read and
// reads it again only when a process has changed it since (a count of
// changes in the board's shared memory says so), so a change by one process
// is seen by the next call of any other.
#pragma once

#include <functional>

#include "os/registry_tree.h"

namespace sim::os::reg {

constexpr LONG kErrorRegistryCorrupt = 1015;
constexpr LONG kErrorRegistryIoFailed = 1016;

// What a call does to the registry: only reads it, or may change it.
enum class Access { kRead, kChange };

// Runs body on the board's registry as one step of the board's processes.
// When body may change it, it runs under the board-wide exclusive lock, and
// when it sets *changed and succeeds the tree is written back before the
// lock is released; a failed write leaves the registry as it was and reports
// kErrorRegistryIoFailed. A reader runs on this process's copy when no
// process has changed the registry since it was read. A registry file that
// cannot be read is reported as kErrorRegistryCorrupt and is never
// overwritten.
LONG WithRegistry(const std::function<LONG(Tree& tree, bool* changed)>& body,
                  Access access = Access::kChange);

// Makes what has been written durable on the board's storage.
LONG FlushRegistry();

}  // namespace sim::os::reg
