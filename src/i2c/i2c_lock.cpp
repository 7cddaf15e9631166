// The cross-process I2C lock: a named mutex that callers in every process
// take around bus switching or a group of transfers.
#include "exports/export.h"
#include "i2c/i2c.h"
#include "i2c/i2c_session.h"
#include "platform/coredll.h"

using namespace kestra;

namespace {
constexpr DWORD kLockTimeoutMs = 10000;
}  // namespace

// An abandoned mutex belongs to the caller once the wait returns, so it
// counts as taken: the caller then releases it as after any other take.
KESTRA_API DWORD WINAPI I2C_Lock() {
  if (g_i2c.lock_mutex == nullptr) I2C_Init();
  if (g_i2c.locking_off != 0) return 1;
  const HANDLE mutex = g_i2c.lock_mutex;
  if (mutex == nullptr) return 0;
  const DWORD wait = WaitForSingleObject(mutex, kLockTimeoutMs);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? 1 : 0;
}
KESTRA_ALIAS(I2cLock, I2C_Lock)

KESTRA_API DWORD WINAPI I2C_UnLock() {
  if (g_i2c.locking_off != 0) return 1;
  if (g_i2c.lock_mutex != nullptr) ReleaseMutex(g_i2c.lock_mutex);
  return 1;
}
KESTRA_ALIAS(I2cUnLock, I2C_UnLock)

// The result is the previous locking-off flag, not the previous argument.
KESTRA_API DWORD WINAPI I2C_UseSemaphore(DWORD use_lock) {
  const DWORD previous = g_i2c.locking_off;
  g_i2c.locking_off = use_lock == 0 ? 1 : 0;
  return previous;
}
KESTRA_ALIAS(i2c_UseSemaphore, I2C_UseSemaphore)
