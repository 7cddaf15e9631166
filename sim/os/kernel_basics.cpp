// The small kernel services: last error, interlocked operations, local
// memory, time and thread priority.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "board/memory_map.h"
#include "board/power_supply.h"
#include "os/local_heap.h"
#include "platform/coredll.h"

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
thread_local int t_priority = 251;  // CE's normal priority
std::atomic<std::size_t> g_local_blocks{0};
constexpr std::uint64_t kPerformanceCounterHz = 66000000;
}  // namespace

std::size_t sim::os::LiveLocalBlocks() {
  return g_local_blocks.load();
}

extern "C" {

DWORD WINAPI GetLastError() {
  return t_last_error;
}
void WINAPI SetLastError(DWORD error) {
  t_last_error = error;
}

// Interlocked operations are real atomics, across processes where the target
// is board memory; a compare-exchange on a register reaches its model.
LONG WINAPI InterlockedIncrement(volatile LONG* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedDecrement(volatile LONG* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  return static_cast<LONG>(sim::board::CompareExchangeWord(
      target, static_cast<std::uint32_t>(exchange), static_cast<std::uint32_t>(comparand)));
}

HANDLE WINAPI LocalAlloc(UINT flags, UINT_PTR bytes) {
  void* p = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, bytes == 0 ? 1 : bytes)
                                         : std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  if (p != nullptr) ++g_local_blocks;
  return p;
}
HANDLE WINAPI LocalFree(HANDLE memory) {
  if (memory != nullptr) --g_local_blocks;
  std::free(memory);
  return nullptr;
}

void WINAPI Sleep(DWORD milliseconds) {
  sim::board::SleepMicroseconds(static_cast<std::uint64_t>(milliseconds) * 1000u);
}
DWORD WINAPI GetTickCount() {
  return static_cast<DWORD>(sim::board::NowMicroseconds() / 1000u);
}
// The counter is the module's general-purpose timer on the 66 MHz
// peripheral clock, counting in simulated time.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  count->QuadPart =
      static_cast<LONGLONG>(sim::board::NowMicroseconds() * (kPerformanceCounterHz / 1000000u));
  return TRUE;
}
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kPerformanceCounterHz;
  return TRUE;
}

// Priority calls go to the board's power log, beside the changes of clock
// and voltage that a caller may raise its priority for. The simulated
// process hands out no handles of its threads: the calling thread's
// pseudo-handle is the only thread handle there is.
constexpr int kThreadPriorityErrorReturn = 0x7FFFFFFF;
int WINAPI CeGetThreadPriority(HANDLE thread) {
  sim::board::NoteSystemRequest(sim::board::PowerEventKind::kGetPriority, t_priority);
  if (thread != GetCurrentThread()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kThreadPriorityErrorReturn;
  }
  return t_priority;
}
BOOL WINAPI CeSetThreadPriority(HANDLE thread, int priority) {
  sim::board::NoteSystemRequest(sim::board::PowerEventKind::kSetPriority, priority);
  if (thread != GetCurrentThread()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (priority < 0 || priority > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_priority = priority;
  return TRUE;
}

}  // extern "C"
