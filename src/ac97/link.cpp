// Bringing the AC97 link up and down, the system-wide link lock, the audio
// multiplexer set-up and the codec's cold reset.
#include "ac97/ac97.h"
#include "ac97/ac97_link.h"
#include "exports/export.h"
#include "frame/hardware.h"
#include "frame/kernel_bridge.h"
#include "platform/coredll.h"
#include "platform/registers.h"

using namespace kestra;
using namespace kestra::ac97;

// Exported as data: a word callers read and write directly.
extern "C" {
KESTRA_DATA DWORD DoNotLock = 0;
}

extern "C" DWORD WINAPI GetProcessorSkew();
extern "C" DWORD WINAPI ModuleResetAC97();

namespace kestra::ac97 {

Link g_link = {nullptr, 0, nullptr};

bool LockingOff() {
  return *static_cast<volatile DWORD*>(&DoNotLock) != 0;
}

}  // namespace kestra::ac97

namespace {

// Other drivers and processes take the same mutex around their own codec
// sequences; the wait is repeated in slices for as long as they hold it.
constexpr LPCWSTR kLinkMutexName = u"ACLINK_CONTROL";
constexpr DWORD kLockSliceMs = 5000;

// The audio multiplexer, mapped for the set-up only.
constexpr DWORD kAudmuxPhysical = 0x021D8000;
constexpr DWORD kAudmuxSize = 60;

struct AudmuxStep {
  DWORD offset;
  DWORD value;
};

// Internal port 1 (SSI1) joined in synchronous mode with the external port
// the codec sits on: SSI1's frame sync goes out on the external port, the
// codec's bit clock coming in there clocks port 1, and each port takes its
// receive data from the other.
constexpr DWORD kJoinSteps = 4;
constexpr AudmuxStep kJoinPort5[kJoinSteps] = {
    {0x24, 0}, {0x00, 0x65000800}, {0x20, 0x80000800}, {0x04, 0x8000}};  // 'mx6x'
constexpr AudmuxStep kJoinPort3[kJoinSteps] = {
    {0x14, 0}, {0x00, 0x54800800}, {0x10, 0x80000800}, {0x04, 0x4000}};  // the others

}  // namespace

KESTRA_API DWORD WINAPI AC97_Alloc() {
  if (InterlockedIncrement(&g_link.users) > 1 || g_link.ssi != nullptr) return 0;
  g_link.ssi = OEM_MmMapIoSpace(kSsiPhysical, 0, kSsiSize, FALSE);
  g_link.mutex = CreateMutexW(nullptr, FALSE, kLinkMutexName);
  GetCodecID();
  return 1;
}
KESTRA_ALIAS(AllocAcLink, AC97_Alloc)

// More frees than allocations leave the count at 0, so that a later
// allocation still brings the link up and its free takes it down.
KESTRA_API DWORD WINAPI AC97_Free() {
  LONG users = g_link.users;
  while (users > 0) {
    const LONG seen = InterlockedCompareExchange(&g_link.users, users - 1, users);
    if (seen == users) break;
    users = seen;
  }
  if (users > 1) return 1;
  if (g_link.ssi != nullptr) {
    OEM_MmUnmapIoSpace(g_link.ssi, kSsiSize);
    g_link.ssi = nullptr;
  }
  if (g_link.mutex != nullptr) {
    CloseHandle(g_link.mutex);
    g_link.mutex = nullptr;
  }
  return 1;
}
KESTRA_ALIAS(DeAllocAcLink, AC97_Free)

// An abandoned mutex (its holder ended without releasing it) belongs to the
// caller once the wait returns, so it counts as taken.
KESTRA_API DWORD WINAPI Ac97Lock() {
  if (LockingOff()) return 1;
  if (g_link.mutex == nullptr) return 0;  // the link is down
  for (;;) {
    const DWORD wait = WaitForSingleObject(g_link.mutex, kLockSliceMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return 1;
    if (wait != WAIT_TIMEOUT) return 0;
  }
}
KESTRA_ALIAS(AC97_Lock, Ac97Lock)

KESTRA_API DWORD WINAPI Ac97Unlock() {
  if (!LockingOff() && g_link.mutex != nullptr) ReleaseMutex(g_link.mutex);
  return 1;
}
KESTRA_ALIAS(AC97_UnLock, Ac97Unlock)

KESTRA_API DWORD WINAPI set_lockmode(DWORD do_not_lock) {
  const DWORD previous = DoNotLock;
  DoNotLock = do_not_lock;
  return previous;
}

KESTRA_API DWORD WINAPI AC97GpioConfigure(DWORD, DWORD) {
  void* audmux = OEM_MmMapIoSpace(kAudmuxPhysical, 0, kAudmuxSize, FALSE);
  if (audmux == nullptr) return 1;
  const AudmuxStep* steps = GetProcessorSkew() == kVariantMx6x ? kJoinPort5 : kJoinPort3;
  for (DWORD i = 0; i < kJoinSteps; ++i) RegWrite32(RegAt(audmux, steps[i].offset), steps[i].value);
  OEM_MmUnmapIoSpace(audmux, kAudmuxSize);
  return 1;
}

KESTRA_API DWORD WINAPI AC97_Init(DWORD first, DWORD second) {
  if (AC97_Alloc() == 1) {
    Ac97Lock();
    AC97GpioConfigure(first, second);
    ModuleResetAC97();
    Ac97Unlock();
  }
  return 1;
}
KESTRA_ALIAS(InitAcLink, AC97_Init)

KESTRA_API DWORD WINAPI Ac97ColdReset() {
  ModuleResetAC97();
  return 1;
}
KESTRA_ALIAS(AC97_ColdReset, Ac97ColdReset)
