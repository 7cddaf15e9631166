// Identification, reset, watchdog and temperature: the exports and the
// platform's request codes they use.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// The platform's standard device-identifier request.
constexpr DWORD IOCTL_HAL_GET_DEVICEID = 0x01010054;
// The kernel bridge's extended-CSD request: the storage device's name in,
// its 512-byte extended CSD block out.
constexpr DWORD IOCTL_BRIDGE_GET_EXTENDED_CSD = 0xB004004C;
static_assert(IOCTL_BRIDGE_GET_EXTENDED_CSD == CtlCode(0xB004, 0x13));

constexpr DWORD kDeviceIdBytes = 36;       // the record with its identifier bytes
constexpr DWORD kDeviceIdProbeBytes = 16;  // the short form of the other modes
constexpr DWORD kExtendedCsdBytes = 512;
constexpr LONG kDeviceIdFailed = -4;

// The first watchdog.
constexpr DWORD kWatchdogPhysical = 0x020BC000;
constexpr DWORD kWatchdogControl = 0x00;  // WCR
constexpr DWORD kWatchdogService = 0x02;  // WSR

// Results of Get_Temperature.
constexpr LONG kNoTemperature = 0x7FFFFFFF;
constexpr DWORD kTemperatureOnChip = 0;
constexpr DWORD kTemperatureI2cSensor = 3;

}  // namespace kestra

extern "C" {
DWORD WINAPI Read_Processor_Id(BYTE* record);
LONG WINAPI GetDeviceID(LONG mode, BYTE* buffer);
LONG WINAPI Get_DeviceID(LONG mode, BYTE* buffer);
BOOL WINAPI Get_ExtendedCSD(LPCWSTR device, BYTE* block);
void WINAPI SoftReset(DWORD clean);
void WINAPI Set_SoftReset(DWORD clean);
void WINAPI ResetAfter_us(DWORD microseconds);
void WINAPI Trigger_Watchdog(DWORD microseconds);
LONG WINAPI Get_Temperature(DWORD source);
}
