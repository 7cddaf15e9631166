// This process's open registry keys. An HKEY names a place in the board's
// registry (root and path); the predefined roots are always open.
#pragma once

#include "os/registry_tree.h"

namespace sim::os::reg {

struct OpenKey {
  int root = 0;
  Path path;
};

// The key an HKEY stands for; false for a handle that is not open.
bool LookupKey(HKEY key, OpenKey* open);
HKEY InsertKey(OpenKey open);
// False for a handle that is not open; closing a predefined root is allowed
// and changes nothing.
bool RemoveKey(HKEY key);

}  // namespace sim::os::reg
