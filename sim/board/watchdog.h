// The first watchdog (WDOG1) of the simulated module. A reset it causes is
// recorded with its cause, its time and its delay; the host is never reset.
//
// WCR (+0x00, 16 bits): bit 2 WDE enables the watchdog and cannot be cleared
// again; writing bit 4 (SRS) as 0 resets the module at once; bits 15..8 (WT)
// are the time-out in half-seconds less one, taken when the counter is
// loaded (at enable and at each service). WSR (+0x02): 0x5555 then 0xAAAA
// reloads the counter; any other write breaks the sequence. WRSR (+0x04)
// tells what caused the last reset. When the counter runs out the module
// resets: the watchdog is off again, as after any reset.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::board {

constexpr std::uint32_t kWatchdogPhysical = 0x020BC000;

enum class ResetCause : std::uint32_t { kSoftware = 1, kWatchdog = 2 };

struct ResetRecord {
  ResetCause cause;
  std::uint32_t pid;            // the process whose access caused it
  std::uint64_t at;             // simulated microseconds
  std::uint64_t delay;          // from the arming (or the last service) to the reset
  std::uint32_t timeout_field;  // WT as loaded
};

struct WatchdogStatus {
  bool enabled;
  std::uint32_t timeout_field;  // WT as loaded in the counter
  std::uint64_t timeout;        // microseconds: (WT + 1) half-seconds
  std::uint64_t remaining;      // microseconds until it fires
  std::uint32_t services;       // completed service sequences
  std::uint32_t broken;         // writes to WSR out of sequence
};

WatchdogStatus Watchdog();
// Resets since the board was created, oldest first (the last 16).
std::vector<ResetRecord> Resets();

}  // namespace sim::board
