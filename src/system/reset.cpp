// The module's reset through the first watchdog: at once (a software reset
// after the file systems are told to close), or armed with a time-out that
// resets the module unless the watchdog is armed again in time.
#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"
#include "platform/registers.h"
#include "system/system.h"

namespace kestra {
namespace {

constexpr DWORD kFsPowerOff = 2;  // the file systems' power-off notification
constexpr DWORD kFsSettleMs = 100;
constexpr DWORD kResetMapBytes = 10;
constexpr DWORD kArmMapBytes = 0x1000;

// Control register bytes: enabled (bit 2), external reset output held off
// (bit 5), and bit 4 clear (software reset asserted) or set (not asserted).
constexpr BYTE kResetNow = 0x24;
constexpr BYTE kEnabledNoReset = 0x34;

constexpr DWORD kMicrosecondsPerStep = 500000;  // the time-out field counts half-seconds
constexpr DWORD kLongestTimeout = 0xFF;
constexpr WORD kServiceFirst = 0x5555;
constexpr WORD kServiceSecond = 0xAAAA;

BYTE* Byte(void* base, DWORD offset) {
  return static_cast<BYTE*>(base) + offset;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API void WINAPI SoftReset(DWORD clean) {
  if (clean != 0) SetCleanRebootFlag();
  OEM_FileSystemPowerFunction(kFsPowerOff);
  Sleep(kFsSettleMs);
  OEM_FileSystemPowerFunction(kFsPowerOff);
  void* wdog = OEM_MmMapIoSpace(kWatchdogPhysical, 0, kResetMapBytes, 0);
  if (wdog == nullptr) return;
  RegWrite8(Byte(wdog, kWatchdogControl), kResetNow);
  RegWrite8(Byte(wdog, kWatchdogControl + 1), 0x00);
  OEM_MmUnmapIoSpace(wdog, kResetMapBytes);
}
KESTRA_ALIAS(Set_SoftReset, SoftReset)

KESTRA_API void WINAPI ResetAfter_us(DWORD microseconds) {
  void* wdog = OEM_MmMapIoSpace(kWatchdogPhysical, 0, kArmMapBytes, 0);
  if (wdog == nullptr) return;
  DWORD steps = microseconds / kMicrosecondsPerStep;
  if (steps > kLongestTimeout) steps = kLongestTimeout;
  RegWrite8(Byte(wdog, kWatchdogControl), kEnabledNoReset);
  RegWrite8(Byte(wdog, kWatchdogControl + 1), static_cast<BYTE>(steps));
  RegWrite16(Byte(wdog, kWatchdogService), kServiceFirst);
  RegWrite16(Byte(wdog, kWatchdogService), kServiceSecond);
  OEM_MmUnmapIoSpace(wdog, kArmMapBytes);
}
KESTRA_ALIAS(Trigger_Watchdog, ResetAfter_us)
