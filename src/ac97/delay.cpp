// Microsecond delays on the performance counter. Both busy-wait: the codec
// answers within microseconds, far below the scheduler's granularity.
#include "ac97/ac97.h"
#include "exports/export.h"
#include "platform/coredll.h"
#include "platform/registers.h"

namespace {

LONGLONG Counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Counter ticks in the span: one more tick per microsecond than the counter
// makes, in 64 bits so that a long delay does not wrap into a short one.
ULONGLONG TicksFor(DWORD microseconds) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  const DWORD per_microsecond = static_cast<DWORD>(frequency.QuadPart) / 1000000u + 1u;
  return static_cast<ULONGLONG>(per_microsecond) * microseconds;
}

// Elapsed ticks since start; a counter that went backwards has not elapsed.
bool Elapsed(LONGLONG start, ULONGLONG ticks) {
  const LONGLONG elapsed = Counter() - start;
  return elapsed >= 0 && static_cast<ULONGLONG>(elapsed) >= ticks;
}

}  // namespace

KESTRA_API void WINAPI udelay(DWORD microseconds) {
  const LONGLONG start = Counter();
  const ULONGLONG ticks = TicksFor(microseconds);
  while (!Elapsed(start, ticks)) {
  }
}

// A missing register is never read: the result is the masked opposite of the
// expected value, which no caller takes for a match (a bit awaited as set
// reads clear, bits awaited as clear read set).
KESTRA_API DWORD WINAPI udelay_poll(DWORD microseconds, DWORD* reg, DWORD mask, DWORD value) {
  if (reg == nullptr) return ~value & mask;
  const LONGLONG start = Counter();
  const ULONGLONG ticks = TicksFor(microseconds);
  for (;;) {
    const DWORD word = RegRead32(reg);
    if ((word & mask) == value || Elapsed(start, ticks)) return word & mask;
  }
}
