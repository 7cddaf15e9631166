// Placeholder synchronisation objects. Replaced by the board-wide objects.
#include "os/sync_api.h"
#include "platform/coredll.h"

namespace sim::os {
ObjectRef EventRef(HANDLE) {
  return 0;
}
bool SignalEventRef(ObjectRef) {
  return false;
}
}  // namespace sim::os
