// The kernel's clean-boot flag: the next start of the module is a clean boot.
// The simulated module has no next start of its own; it records the request
// in order among the device requests.
#include "board/board.h"
#include "board/trace.h"
#include "board/watchdog.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

CleanReboot* State() {
  static AreaSlot slot;
  return static_cast<CleanReboot*>(SharedArea(slot, "clean_reboot", sizeof(CleanReboot)));
}

}  // namespace

CleanReboot CleanRebootFlag() {
  LockModels();
  const CleanReboot r = *State();
  UnlockModels();
  return r;
}

}  // namespace sim::board

extern "C" void WINAPI SetCleanRebootFlag() {
  sim::board::LockModels();
  sim::board::CleanReboot* s = sim::board::State();
  ++s->requests;
  s->after_request = sim::board::LastRequestSequence();
  sim::board::UnlockModels();
}
