// The system's power requests: suspend, and the flag that makes the next
// boot a clean one. The board records each in its power log; suspend
// returns at once, as a system that resumed.
#include "board/power_supply.h"
#include "platform/coredll.h"

extern "C" {

void WINAPI GwesPowerOffSystem() {
  sim::board::NoteSystemRequest(sim::board::PowerEventKind::kPowerOff, 0);
}

void WINAPI SetCleanRebootFlag() {
  sim::board::NoteSystemRequest(sim::board::PowerEventKind::kCleanReboot, 0);
}

}  // extern "C"
