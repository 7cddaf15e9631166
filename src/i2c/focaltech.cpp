// The FocalTech touch controller's command protocol: each request starts with
// a command byte; register writes carry a check byte, register reads ask for
// register + 0x40. No lock of its own: callers sharing the bus bracket these
// with I2C_Lock and I2C_UnLock.
#include "exports/export.h"
#include "i2c/i2c.h"
#include "i2c/i2c_session.h"

using namespace kestra;

namespace {

constexpr BYTE kCommand = 0xFC;
constexpr BYTE kReadOffset = 0x40;
constexpr BYTE kTouchReport = 0xF9;
constexpr BYTE kVersion = 0xBB;
constexpr WORD kTouchReportBytes = 26;
constexpr WORD kVersionBytes = 23;
constexpr DWORD kNoBus = 2;

BYTE Low(DWORD value) {
  return static_cast<BYTE>(value & 0xFF);
}

// One command byte, then a record into the caller's buffer.
DWORD ReadRecord(DWORD address, BYTE command, BYTE* buffer, WORD length) {
  if (!BusUsable(g_i2c.current)) return kNoBus;
  if (buffer == nullptr) return 0;
  I2cTransfer t(address);
  t.Write(&command, 1);
  t.Read(buffer, length);
  return static_cast<DWORD>(t.Run());
}

}  // namespace

KESTRA_API void WINAPI I2C_FocalTechWriteReg(DWORD address, DWORD reg, DWORD value) {
  if (!BusUsable(g_i2c.current)) return;
  const BYTE r = Low(reg);
  const BYTE v = Low(value);
  const BYTE bytes[4] = {kCommand, r, v, static_cast<BYTE>(r ^ v ^ kCommand)};
  I2cTransfer t(address);
  t.Write(bytes, sizeof bytes);
  t.Run();
}
KESTRA_ALIAS(i2c_FocalTechWriteReg, I2C_FocalTechWriteReg)

// A failed transfer leaves the byte at 0.
KESTRA_API DWORD WINAPI I2C_FocalTechReadReg(DWORD address, DWORD reg) {
  if (!BusUsable(g_i2c.current)) return kNoBus;
  const BYTE bytes[2] = {kCommand, static_cast<BYTE>((reg + kReadOffset) & 0xFF)};
  BYTE value = 0;
  I2cTransfer t(address);
  t.Write(bytes, sizeof bytes);
  t.Read(&value, 1);
  t.Run();
  return value;
}
KESTRA_ALIAS(i2c_FocalTechReadReg, I2C_FocalTechReadReg)

KESTRA_API DWORD WINAPI I2C_FocalTechRead26(DWORD address, BYTE* report) {
  return ReadRecord(address, kTouchReport, report, kTouchReportBytes);
}
KESTRA_ALIAS(i2c_FocalTechRead26, I2C_FocalTechRead26)

KESTRA_API DWORD WINAPI i2c_FocalTechReadVersion(DWORD address, BYTE* version) {
  return ReadRecord(address, kVersion, version, kVersionBytes);
}
