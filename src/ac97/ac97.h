// The AC97 exports, for the library's own users and for applications: the
// link to the codec, codec register access under the system-wide link lock,
// the codec identifier and ADC scale factors, the microsecond delays and
// sampling of the touch digitiser's ADC. Register indexes are the codec's
// AC97 indexes, even numbers from 0x00 to 0x7E; values are 16 bits.
#pragma once

#include "platform/ce_types.h"

extern "C" {

// When non-zero, every lock and unlock of the link is skipped (exported as
// data: callers may read and write it directly).
extern DWORD DoNotLock;

DWORD WINAPI AC97_Init(DWORD first, DWORD second);
DWORD WINAPI AC97_Alloc();
DWORD WINAPI AC97_Free();
DWORD WINAPI Ac97Lock();
DWORD WINAPI Ac97Unlock();
DWORD WINAPI set_lockmode(DWORD do_not_lock);
DWORD WINAPI AC97GpioConfigure(DWORD first, DWORD second);
DWORD WINAPI Ac97ColdReset();

DWORD WINAPI RawAC97Read(DWORD reg, WORD* value);
DWORD WINAPI RawAC97Write(DWORD reg, DWORD value);
DWORD WINAPI ReadAC97(DWORD reg, WORD* value);
DWORD WINAPI WriteAC97(DWORD reg, DWORD value, DWORD unused);
void WINAPI DumpAC97Regs();

DWORD WINAPI GetCodecID();
DWORD WINAPI GetCodecScale(DWORD channel);

void WINAPI udelay(DWORD microseconds);
DWORD WINAPI udelay_poll(DWORD microseconds, DWORD* reg, DWORD mask, DWORD value);

LONG WINAPI ADC_Sample(WORD* result, DWORD channel, DWORD unused);
DWORD WINAPI ADC_Read(DWORD input);

}  // extern "C"
