// The TTL port: a 16-bit register on the external bus whose reads give the
// inputs and whose writes set the outputs. The outputs cannot be read back,
// so the last value written is kept; writes may be serialised across
// processes by "TTL_MUTEX".
#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"
#include "platform/registers.h"
#include "ports/ports.h"

namespace kestra {
namespace {

constexpr WCHAR kQmvKey[] = u"System\\QMV";
constexpr WCHAR kTtlBaseValue[] = u"TTLIOBase";
constexpr WCHAR kTtlMutexName[] = u"TTL_MUTEX";
constexpr DWORD kMutexWaitMs = 1000;

// Process-wide, zero at load.
struct TtlPort {
  volatile WORD* reg;  // null while closed
  DWORD output;        // the last value given to a write, in full
  HANDLE mutex;
  // The open asked for the lock and could not make it: a write that wants
  // the lock must not go ahead without it.
  bool mutex_failed;
};
TtlPort g_ttl = {nullptr, 0, nullptr, false};

DWORD ConfiguredPhysical() {
  DWORD physical = kTtlDefaultPhysical;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQmvKey, 0, 0, &key) == ERROR_SUCCESS) {
    DWORD value = physical;
    DWORD size = sizeof value;
    // Read as an address whatever the value's type.
    if (RegQueryValueExW(key, kTtlBaseValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS) {
      physical = value;
    }
    RegCloseKey(key);
  }
  return physical;
}

void WriteOutputs(DWORD value) {
  g_ttl.output = value;
  RegWrite16(g_ttl.reg, static_cast<WORD>(value));
}

bool EnsureOpen(DWORD skip_lock) {
  return g_ttl.reg != nullptr || Open_TTLPort(skip_lock) != 0;
}

// Makes the port mutex; false, with the last error set, when it cannot be
// made, as when the kernel's object table is full.
bool MakeMutex() {
  g_ttl.mutex = CreateMutexW(nullptr, FALSE, kTtlMutexName);
  g_ttl.mutex_failed = g_ttl.mutex == nullptr;
  return !g_ttl.mutex_failed;
}

// One write under the port mutex unless the caller skips it. A wait that
// times out lets the write go ahead, as the caller asked for it; only a
// mutex this thread owns is released.
template <class Next>
BOOL LockedWrite(DWORD skip_lock, Next next) {
  if (!EnsureOpen(skip_lock)) return 0;
  // A write that wants the lock the open could not make tries once more and
  // leaves the port as it is without it.
  if (skip_lock == 0 && g_ttl.mutex_failed && !MakeMutex()) return 0;
  bool owned = false;
  if (skip_lock == 0 && g_ttl.mutex != nullptr) {
    const DWORD waited = WaitForSingleObject(g_ttl.mutex, kMutexWaitMs);
    owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  WriteOutputs(next(g_ttl.output));
  if (owned) ReleaseMutex(g_ttl.mutex);
  return 1;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API BOOL WINAPI Open_TTLPort(DWORD skip_lock) {
  const DWORD physical = ConfiguredPhysical();
  if (g_ttl.reg == nullptr) {
    g_ttl.reg = static_cast<volatile WORD*>(OEM_MmMapIoSpace(physical, 0, kTtlMapBytes, 0));
    if (g_ttl.reg == nullptr) return 0;
  }
  // Opening clears the outputs, also on a port that was open already.
  WriteOutputs(0);
  if (skip_lock != 0 || g_ttl.mutex != nullptr) return 1;
  if (!MakeMutex()) {
    NKDbgPrintfW(u"Error %u in TTL CreateMutex\r\n", GetLastError());
    return 0;
  }
  return 1;
}

KESTRA_API BOOL WINAPI Close_TTLPort() {
  if (g_ttl.reg != nullptr) {
    OEM_MmUnmapIoSpace(const_cast<WORD*>(g_ttl.reg), kTtlMapBytes);
    g_ttl.reg = nullptr;
  }
  if (g_ttl.mutex != nullptr) {
    CloseHandle(g_ttl.mutex);
    g_ttl.mutex = nullptr;
  }
  g_ttl.mutex_failed = false;
  return 1;
}

KESTRA_API DWORD WINAPI Get_TTLPort(DWORD, DWORD skip_lock) {
  if (!EnsureOpen(skip_lock)) return 0;
  return RegRead16(g_ttl.reg);
}

KESTRA_API DWORD WINAPI Get_TTLOutPort(DWORD, DWORD skip_lock) {
  if (!EnsureOpen(skip_lock)) return 0;
  return g_ttl.output;
}

KESTRA_API BOOL WINAPI Set_TTLPort(DWORD value, DWORD skip_lock) {
  return LockedWrite(skip_lock, [value](DWORD) { return value; });
}

KESTRA_API BOOL WINAPI Set_TTLPortBit(DWORD mask, DWORD skip_lock) {
  return LockedWrite(skip_lock, [mask](DWORD output) { return output | mask; });
}

KESTRA_API BOOL WINAPI Clr_TTLPortBit(DWORD mask, DWORD skip_lock) {
  return LockedWrite(skip_lock, [mask](DWORD output) { return output & ~mask; });
}
