// Starting and ending the process-wide I2C session, bus selection and the
// bus clock.
#include "i2c/i2c_session.h"
#include "exports/export.h"
#include "i2c/i2c.h"
#include "platform/coredll.h"

namespace kestra {

constinit I2cSession g_i2c = {
    nullptr, nullptr, nullptr, 2, 1, 0, nullptr, 0, 0,
};

namespace {

constexpr DWORD kStartFrequency = 100000;
constexpr WCHAR kLockName[] = u"I2C--SEMAPHORE";

// Makes an opened bus a master at the start frequency; a bus that refuses
// either is closed again and stays unusable until the session restarts.
void SetUpBus(HANDLE& bus, DWORD mask) {
  if (!BusUsable(bus)) return;
  if (I2CSetMasterMode(bus) && I2CSetFrequency(bus, kStartFrequency)) return;
  I2cCloseBuses(mask);
  bus = INVALID_HANDLE_VALUE;
}

void Start() {
  g_i2c.bus1 = I2COpenHandle(u"I2C1:");
  g_i2c.bus2 = I2COpenHandle(u"I2C2:");
  g_i2c.current = g_i2c.bus2;
  g_i2c.port = 2;
  if (!BusUsable(g_i2c.bus1) && !BusUsable(g_i2c.bus2)) return;
  SetUpBus(g_i2c.bus1, 1);
  SetUpBus(g_i2c.bus2, 2);
  if (g_i2c.lock_mutex == nullptr) g_i2c.lock_mutex = CreateMutexW(nullptr, FALSE, kLockName);
  InterlockedExchange(&g_i2c.initialised, 1);
}

}  // namespace

void I2cCloseBuses(DWORD mask) {
  if ((mask & 1) != 0 && BusUsable(g_i2c.bus1)) {
    I2CCloseHandle(g_i2c.bus1);
    g_i2c.bus1 = INVALID_HANDLE_VALUE;
    if (g_i2c.port != 2) g_i2c.current = INVALID_HANDLE_VALUE;
  }
  if ((mask & 2) != 0 && BusUsable(g_i2c.bus2)) {
    I2CCloseHandle(g_i2c.bus2);
    g_i2c.bus2 = INVALID_HANDLE_VALUE;
    if (g_i2c.port == 2) g_i2c.current = INVALID_HANDLE_VALUE;
  }
  if (!BusUsable(g_i2c.bus1) && !BusUsable(g_i2c.bus2)) {
    InterlockedExchange(&g_i2c.initialised, 0);
    g_i2c.current = INVALID_HANDLE_VALUE;
  }
}

}  // namespace kestra

using namespace kestra;

// Concurrent first calls are serialised: one thread starts the session while
// the others wait for it and then find it started.
KESTRA_API void WINAPI I2C_Init() {
  if (g_i2c.initialised != 0) return;
  while (InterlockedCompareExchange(&g_i2c.starting, 1, 0) != 0) Sleep(0);
  if (g_i2c.initialised == 0) Start();
  InterlockedExchange(&g_i2c.starting, 0);
}
KESTRA_ALIAS(i2c_Init, I2C_Init)

KESTRA_API DWORD WINAPI I2C_Alloc() {
  I2C_Init();
  return 0;
}
KESTRA_ALIAS(i2c_AllocSpace, I2C_Alloc)

// Ends the session for the whole process; port, burst-offset mode and the
// locking switch keep their values.
KESTRA_API DWORD WINAPI I2C_Free() {
  I2cCloseBuses(3);
  if (g_i2c.lock_mutex != nullptr) CloseHandle(g_i2c.lock_mutex);
  g_i2c.lock_mutex = nullptr;
  return 0;
}
KESTRA_ALIAS(i2c_FreeSpace, I2C_Free)

KESTRA_API DWORD WINAPI I2C_SetTimeout(DWORD) {
  return 0;
}
KESTRA_ALIAS(i2c_SetTimeout, I2C_SetTimeout)

// The lock is released only when it was taken: a timed-out wait must not
// release a mutex that another thread holds.
KESTRA_API LONG WINAPI I2C_SetPort(LONG port) {
  const DWORD locked = I2C_Lock();
  const LONG previous = g_i2c.port;
  g_i2c.port = port;
  g_i2c.current = port == 2 ? g_i2c.bus2 : g_i2c.bus1;
  if (locked) I2C_UnLock();
  return previous;
}
KESTRA_ALIAS(i2c_SetPort, I2C_SetPort)

KESTRA_API BOOL WINAPI I2C_SetFrequency(DWORD frequency) {
  const DWORD locked = I2C_Lock();
  const HANDLE bus = g_i2c.current;
  const BOOL result = BusUsable(bus) ? I2CSetFrequency(bus, frequency) : FALSE;
  if (locked) I2C_UnLock();
  return result;
}

KESTRA_API DWORD WINAPI I2C_BurstReadWithOffset(DWORD mode) {
  const DWORD previous = g_i2c.burst_offset;
  g_i2c.burst_offset = mode;
  return previous;
}
KESTRA_ALIAS(i2c_BurstReadWithOffset, I2C_BurstReadWithOffset)
