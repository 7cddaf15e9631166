// Included ahead of every source of the ARM target build: everything the
// library declares or defines is its own, not imported from another module.
// The compiler then addresses the library's globals directly from their
// literal words; without it, the ARM code generator loads some of them
// through an extra indirection whose cell it never emits, and the library
// writes its state through garbage pointers. Exports are made by the
// module-definition file, whatever the visibility.
#pragma once
#pragma GCC visibility push(hidden)
