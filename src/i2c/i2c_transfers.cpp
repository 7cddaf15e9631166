// Byte-oriented register access on the current bus. Every packet, buffer and
// result slot lives on the caller's stack; nothing is allocated.
#include "exports/export.h"
#include "i2c/i2c.h"
#include "i2c/i2c_session.h"

using namespace kestra;

namespace {

// No-bus and bad-input results of the value-returning operations.
constexpr DWORD kReadRandomNoBus = 2;
constexpr DWORD kReadBurstFailed = 2;
constexpr DWORD kReadBurstAllFailed = 0xFFFFFFFF;

// The burst-write buffer: the register byte, then at most 61 data bytes.
constexpr LONG kBurstBufferBytes = 64;
constexpr LONG kMaxBurstWrite = 61;

bool NoBus() {
  return !BusUsable(g_i2c.current);
}

BYTE Low(DWORD value) {
  return static_cast<BYTE>(value & 0xFF);
}

}  // namespace

KESTRA_API void WINAPI I2C_WriteRamdon(DWORD address, DWORD reg, DWORD value) {
  if (NoBus()) return;
  const BYTE bytes[2] = {Low(reg), Low(value)};
  I2cTransfer t(address);
  t.Write(bytes, sizeof bytes);
  t.Run();
}
KESTRA_ALIAS(I2C_WriteRandom, I2C_WriteRamdon)
KESTRA_ALIAS(i2c_RandomByteWrite, I2C_WriteRamdon)

// The limit is checked on the full signed count before anything is copied,
// so a negative or oversized count can neither overrun the buffer nor send
// a wrapped length.
KESTRA_API void WINAPI I2C_WriteBurst(DWORD address, const BYTE* data, DWORD reg, LONG count) {
  if (NoBus() || count < 0 || count > kMaxBurstWrite) return;
  if (data == nullptr && count > 0) return;
  BYTE bytes[kBurstBufferBytes];
  bytes[0] = Low(reg);
  for (LONG i = 0; i < count; ++i) bytes[1 + i] = data[i];
  I2cTransfer t(address);
  t.Write(bytes, static_cast<WORD>(count + 1));
  t.Run();
}
KESTRA_ALIAS(i2c_BurstWriteBytes, I2C_WriteBurst)

// A failed transfer leaves the byte at 0, which callers take as no value.
KESTRA_API DWORD WINAPI I2C_ReadRandom(DWORD address, DWORD reg) {
  if (NoBus()) return kReadRandomNoBus;
  const BYTE r = Low(reg);
  BYTE value = 0;
  I2cTransfer t(address);
  t.Write(&r, 1);
  t.Read(&value, 1);
  t.Run();
  return value;
}
KESTRA_ALIAS(i2c_RandomByteRead, I2C_ReadRandom)

// A count that a packet's 16-bit length cannot carry makes no transfer
// rather than moving a truncated length.
KESTRA_API DWORD WINAPI I2C_WriteRead(DWORD address, const BYTE* send, LONG send_count,
                                      BYTE* receive, LONG receive_count) {
  if (NoBus()) return 0;
  if (send == nullptr && receive == nullptr) return 0;
  if (send != nullptr && !PacketLengthFits(send_count)) return 0;
  if (receive != nullptr && !PacketLengthFits(receive_count)) return 0;
  I2cTransfer t(address);
  if (send != nullptr) t.Write(send, static_cast<WORD>(send_count));
  if (receive != nullptr) t.Read(receive, static_cast<WORD>(receive_count));
  return static_cast<DWORD>(t.Run());
}

KESTRA_API DWORD WINAPI I2C_ReadBurst(DWORD address, BYTE* buffer, DWORD reg, LONG count) {
  if (NoBus() || buffer == nullptr || !PacketLengthFits(count)) return kReadBurstFailed;
  const BYTE r = Low(reg);
  BYTE* target = g_i2c.burst_offset != 0 ? buffer + r : buffer;
  I2cTransfer t(address);
  t.Write(&r, 1);
  t.Read(target, static_cast<WORD>(count));
  return t.Run() ? 0 : kReadBurstFailed;
}
KESTRA_ALIAS(i2c_BurstRead, I2C_ReadBurst)

KESTRA_API DWORD WINAPI I2C_ReadBurstAll(DWORD address, BYTE* buffer, LONG count) {
  if (NoBus() || buffer == nullptr || !PacketLengthFits(count)) return kReadBurstAllFailed;
  I2cTransfer t(address);
  t.Read(buffer, static_cast<WORD>(count));
  return static_cast<DWORD>(t.Run());
}
KESTRA_ALIAS(i2c_BurstReadAll, I2C_ReadBurstAll)
