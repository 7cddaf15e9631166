// The I2C exports, for the library's own users (regulators, operating points,
// temperature) as for applications. Device addresses are in 8-bit form: the
// 7-bit address shifted left by one; bit 0 is ignored.
#pragma once

#include "platform/ce_types.h"

extern "C" {

void WINAPI I2C_Init();
DWORD WINAPI I2C_Alloc();
DWORD WINAPI I2C_Free();
DWORD WINAPI I2C_SetTimeout(DWORD ignored);
LONG WINAPI I2C_SetPort(LONG port);
BOOL WINAPI I2C_SetFrequency(DWORD frequency);
DWORD WINAPI I2C_Lock();
DWORD WINAPI I2C_UnLock();
DWORD WINAPI I2C_UseSemaphore(DWORD use_lock);
DWORD WINAPI I2C_BurstReadWithOffset(DWORD mode);

void WINAPI I2C_WriteRamdon(DWORD address, DWORD reg, DWORD value);
void WINAPI I2C_WriteBurst(DWORD address, const BYTE* data, DWORD reg, LONG count);
DWORD WINAPI I2C_ReadRandom(DWORD address, DWORD reg);
DWORD WINAPI I2C_WriteRead(DWORD address, const BYTE* send, LONG send_count, BYTE* receive,
                           LONG receive_count);
DWORD WINAPI I2C_ReadBurst(DWORD address, BYTE* buffer, DWORD reg, LONG count);
DWORD WINAPI I2C_ReadBurstAll(DWORD address, BYTE* buffer, LONG count);

void WINAPI I2C_FocalTechWriteReg(DWORD address, DWORD reg, DWORD value);
DWORD WINAPI I2C_FocalTechReadReg(DWORD address, DWORD reg);
DWORD WINAPI I2C_FocalTechRead26(DWORD address, BYTE* report);
DWORD WINAPI i2c_FocalTechReadVersion(DWORD address, BYTE* version);

}  // extern "C"
