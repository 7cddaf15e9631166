// Codec register access under the link lock, with retries, and the verified
// write.
#include "ac97/ac97.h"
#include "ac97/ac97_link.h"
#include "ac97/register_lists.h"
#include "exports/export.h"
#include "platform/coredll.h"

using namespace kestra::ac97;

namespace {

constexpr int kTries = 3;
constexpr DWORD kRetrySleepMs = 2;
// A write that never reads back right is made at most this many times.
constexpr int kWriteChain = 6;

// One raw access under the lock, tried up to three times.
template <class Access>
DWORD Locked(Access access) {
  for (int t = 0; t < kTries; ++t) {
    if (Ac97Lock() != 0) {
      const DWORD done = access();
      Ac97Unlock();
      if (done == 1) return 1;
    }
    Sleep(kRetrySleepMs);
  }
  return 0;
}

}  // namespace

KESTRA_API DWORD WINAPI ReadAC97(DWORD reg, WORD* value) {
  return Locked([&] { return RawAC97Read(reg, value); });
}
KESTRA_ALIAS(AC97_Read, ReadAC97)

// The write is read back and made again while the register reads otherwise,
// up to six writes in all; the result tells only whether the first went out.
// The count of writes is this call's own, so two threads writing at once
// neither cut each other's chains short nor lengthen them.
KESTRA_API DWORD WINAPI WriteAC97(DWORD reg, DWORD value, DWORD) {
  for (int chain = 0; chain < kWriteChain; ++chain) {
    if (Locked([&] { return RawAC97Write(reg, value); }) == 0) return chain == 0 ? 0 : 1;
    if (!ReadsBackWrites(reg)) return 1;
    WORD back = 0;
    if (ReadAC97(reg, &back) == 1 && back == value) return 1;
  }
  return 1;
}
KESTRA_ALIAS(AC97_Write, WriteAC97)
