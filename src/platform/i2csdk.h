// The chip vendor's I2C library as the library calls it. On the module these
// are imported by name from I2CSDK.dll (stdcall); on the host the simulated
// platform provides them. The packet and transfer records are handed to the
// vendor's library as they stand, so their layout is fixed byte for byte.
#pragma once

#include <cstdint>

#include "platform/ce_types.h"

// Direction of one packet.
constexpr BYTE I2C_PACKET_WRITE = 1;  // the buffer goes to the device
constexpr BYTE I2C_PACKET_READ = 2;   // the device fills the buffer

// One step of a transfer, addressed to a 7-bit device address.
struct I2cPacket {
  BYTE address;    // 7-bit device address
  BYTE direction;  // I2C_PACKET_WRITE or I2C_PACKET_READ
  BYTE reserved0[2];
  BYTE* buffer;  // data to send, or the place that receives
  WORD length;   // number of bytes
  BYTE reserved1[2];
  LONG* result;  // where the vendor's library reports the step's outcome
};

// The argument of I2CTransfer: consecutive packets run in array order as one
// bus transaction.
struct I2cTransferBlock {
  I2cPacket* packets;
  LONG count;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(I2cPacket) == 16);
static_assert(offsetof(I2cPacket, address) == 0);
static_assert(offsetof(I2cPacket, direction) == 1);
static_assert(offsetof(I2cPacket, buffer) == 4);
static_assert(offsetof(I2cPacket, length) == 8);
static_assert(offsetof(I2cPacket, result) == 12);
static_assert(sizeof(I2cTransferBlock) == 8);
static_assert(offsetof(I2cTransferBlock, packets) == 0);
static_assert(offsetof(I2cTransferBlock, count) == 4);
#else
static_assert(sizeof(I2cPacket) == 32);
static_assert(offsetof(I2cPacket, address) == 0);
static_assert(offsetof(I2cPacket, direction) == 1);
static_assert(offsetof(I2cPacket, buffer) == 8);
static_assert(offsetof(I2cPacket, length) == 16);
static_assert(offsetof(I2cPacket, result) == 24);
static_assert(sizeof(I2cTransferBlock) == 16);
static_assert(offsetof(I2cTransferBlock, packets) == 0);
static_assert(offsetof(I2cTransferBlock, count) == 8);
#endif

extern "C" {

// Opens a bus device ("I2C1:", "I2C2:"); INVALID_HANDLE_VALUE when it cannot.
HANDLE WINAPI I2COpenHandle(LPCWSTR device_name);
// Makes the bus a master; non-zero on success.
BOOL WINAPI I2CSetMasterMode(HANDLE bus);
// Sets the bus clock in Hz; non-zero on success.
BOOL WINAPI I2CSetFrequency(HANDLE bus, DWORD frequency);
// Runs the packets as one transaction; non-zero when every packet completed.
BOOL WINAPI I2CTransfer(HANDLE bus, I2cTransferBlock* transfer);
// Closes a bus handle.
BOOL WINAPI I2CCloseHandle(HANDLE bus);

}  // extern "C"
