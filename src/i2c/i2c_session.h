// The process-wide I2C session: a handle on each of the two buses, the
// selected bus that every transfer goes to, and the cross-process lock.
#pragma once

#include "platform/ce_types.h"
#include "platform/i2csdk.h"

namespace kestra {

struct I2cSession {
  HANDLE bus1;         // "I2C1:", or INVALID_HANDLE_VALUE
  HANDLE bus2;         // "I2C2:", or INVALID_HANDLE_VALUE
  HANDLE current;      // copy of the selected bus's handle
  LONG port;           // 2 selects bus 2, anything else bus 1
  DWORD burst_offset;  // I2C_ReadBurst stores at buffer + register
  volatile LONG initialised;
  HANDLE lock_mutex;       // "I2C--SEMAPHORE"
  DWORD locking_off;       // I2C_Lock/I2C_UnLock do nothing
  volatile LONG starting;  // 1 while one thread runs the start
};

extern I2cSession g_i2c;

inline bool BusUsable(HANDLE bus) {
  return bus != nullptr && bus != INVALID_HANDLE_VALUE;
}

// The 7-bit address the vendor's library takes, from the 8-bit form.
inline BYTE SevenBitAddress(DWORD address) {
  return static_cast<BYTE>(address >> 1);
}

// Closes the buses named by the mask (bit 0 bus 1, bit 1 bus 2).
void I2cCloseBuses(DWORD mask);

// A transfer on the current bus, built on the caller's stack: up to two
// packets for one device, sharing one result slot that nobody reads.
class I2cTransfer {
 public:
  explicit I2cTransfer(DWORD address) : address_(SevenBitAddress(address)) {}
  void Write(const BYTE* data, WORD length) {
    Add(I2C_PACKET_WRITE, const_cast<BYTE*>(data), length);
  }
  void Read(BYTE* data, WORD length) { Add(I2C_PACKET_READ, data, length); }
  BOOL Run() {
    I2cTransferBlock block = {packets_, count_};
    return I2CTransfer(g_i2c.current, &block);
  }

 private:
  void Add(BYTE direction, BYTE* data, WORD length) {
    I2cPacket& p = packets_[count_++];
    p.address = address_;
    p.direction = direction;
    p.buffer = data;
    p.length = length;
    p.result = &result_;
  }
  I2cPacket packets_[2];
  LONG count_ = 0;
  LONG result_ = 0;
  BYTE address_;
};

// Largest count a packet's 16-bit length can carry.
constexpr LONG kMaxPacketLength = 0xFFFF;
inline bool PacketLengthFits(LONG count) {
  return count >= 0 && count <= kMaxPacketLength;
}

}  // namespace kestra
