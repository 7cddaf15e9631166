// The core library calls of the module that a desktop system has no
// counterpart for: each fails cleanly (see STANDIN_FAILS). A new CE-only
// import of the library is one line here, with the argument size the
// platform declares and the result by which the call reports failure.
#include "standin.h"

namespace {
constexpr DWORD_PTR kInvalidHandle = static_cast<DWORD_PTR>(-1);
}  // namespace

// Event data of the CE kernel.
STANDIN_FAILS(SetEventData, 8, FALSE)
STANDIN_FAILS(GetEventData, 4, 0)
// The storage manager.
STANDIN_FAILS(FindFirstStore, 4, kInvalidHandle)
STANDIN_FAILS(FindNextStore, 8, FALSE)
STANDIN_FAILS(FindCloseStore, 4, FALSE)
STANDIN_FAILS(OpenStore, 4, kInvalidHandle)
STANDIN_FAILS(OpenPartition, 8, kInvalidHandle)
STANDIN_FAILS(GetPartitionInfo, 8, FALSE)
STANDIN_FAILS(SetPartitionAttributes, 8, FALSE)
// Power: nothing to switch off or to mark for the next boot.
STANDIN_FAILS(GwesPowerOffSystem, 0, 0)
STANDIN_FAILS(SetCleanRebootFlag, 0, 0)
