// The TTL port with the solar-panel calls, and the DFIO window.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

constexpr DWORD kTtlDefaultPhysical = 0x0A800000;
constexpr DWORD kTtlMapBytes = 4096;

// The "TTL1:" driver's requests.
constexpr DWORD IOCTL_TTL_SOLAR_SET = 0xB0040044;
constexpr DWORD IOCTL_TTL_SOLAR_GET = 0xB0040048;
// The function number sits two bits up: 0x11 << 2 gives 0x44.
static_assert(IOCTL_TTL_SOLAR_SET == CtlCode(0xB004, 0x11));
static_assert(IOCTL_TTL_SOLAR_GET == CtlCode(0xB004, 0x12));
constexpr DWORD kSolarSetTag = 0x22;
constexpr DWORD kSolarRecordBytes = 12;

// What SolarPanelIoSet hands the driver.
struct SolarPanelSetRecord {
  DWORD first;
  DWORD second;
  DWORD tag;  // always kSolarSetTag
};
static_assert(sizeof(SolarPanelSetRecord) == kSolarRecordBytes);
static_assert(offsetof(SolarPanelSetRecord, second) == 4);
static_assert(offsetof(SolarPanelSetRecord, tag) == 8);

}  // namespace kestra

extern "C" {
// The other TTL calls open a closed port through this, so even a first read clears the outputs.
BOOL WINAPI Open_TTLPort(DWORD skip_lock);
BOOL WINAPI Close_TTLPort();
DWORD WINAPI Get_TTLPort(DWORD ignored, DWORD skip_lock);
// Answers from the kept DWORD: after writing 0x12345 it gives 0x12345, though the register took
// 0x2345.
DWORD WINAPI Get_TTLOutPort(DWORD ignored, DWORD skip_lock);
BOOL WINAPI Set_TTLPort(DWORD value, DWORD skip_lock);
BOOL WINAPI Set_TTLPortBit(DWORD mask, DWORD skip_lock);
BOOL WINAPI Clr_TTLPortBit(DWORD mask, DWORD skip_lock);
HANDLE WINAPI SolarPanelOpenHandle();
BOOL WINAPI SolarPanelIoSet(DWORD first, DWORD second);
// The buffer must have room for kSolarRecordBytes; a failed request gives 0.
DWORD WINAPI SolarPanelIoGet(BYTE* buffer);
// 0x85000010 is in block 1 of its window: 0x0C000000 + 0x02000000 + 0x10 = 0x0E000010.
PVOID WINAPI DFIOMapSpace(DWORD address, DWORD size, DWORD* physical);
void WINAPI DFIOWrite(WORD* word, DWORD ignored, DWORD value);
// The word is sign-extended, so 0xFFFF comes back as -1.
LONG WINAPI DFIORead(WORD* word);
}
