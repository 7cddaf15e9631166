#include "board/interrupts.h"

#include <unistd.h>

#include "board/board.h"
#include "board/board_internal.h"
#include "os/process_id.h"

namespace sim::board {
namespace {

constexpr int kSlots = 256;
constexpr std::uint32_t kLines = 1024;  // SYSINTR numbers with a level-sensitive source

struct Slot {
  std::uint32_t sysintr;  // 0: free
  std::uint32_t pid;
  sim::os::ObjectRef event;
  std::uint32_t masked;
  std::uint32_t in_service;
};

struct Table {
  Slot slots[kSlots];
  std::uint32_t asserted[kLines / 32];
};

AreaSlot g_table;

Table& T() {
  return *static_cast<Table*>(SharedArea(g_table, "interrupts", sizeof(Table)));
}

bool Asserted(std::uint32_t sysintr) {
  return sysintr < kLines &&
         (__atomic_load_n(&T().asserted[sysintr / 32], __ATOMIC_RELAXED) >> (sysintr % 32) & 1) !=
             0;
}

// Sets the event of a ready interrupt and marks it in service.
bool Fire(Slot* s) {
  if (s == nullptr || s->masked != 0 || s->in_service != 0) return false;
  s->in_service = 1;
  return sim::os::SignalEventRef(s->event);
}

// An interrupt that became ready fires at once while its line is asserted.
void FireIfAsserted(Slot* s) {
  if (s != nullptr && Asserted(s->sysintr)) Fire(s);
}

Slot* Find(std::uint32_t sysintr) {
  for (Slot& s : T().slots) {
    if (s.sysintr == sysintr && sysintr != 0) return &s;
  }
  return nullptr;
}

// The table has a lock of its own: the register models that drive lines take
// it under their own lock, and it is never taken twice on one path.
struct Locked {
  Locked() { LockShared(&Header()->interrupt_lock); }
  ~Locked() { UnlockShared(&Header()->interrupt_lock); }
};

}  // namespace

bool RegisterInterrupt(std::uint32_t sysintr, sim::os::ObjectRef event) {
  if (sysintr == 0 || event == 0) return false;
  Locked lock;
  Slot* slot = Find(sysintr);
  if (slot == nullptr) {
    for (Slot& s : T().slots) {
      if (s.sysintr == 0) {
        slot = &s;
        break;
      }
    }
  }
  if (slot == nullptr) return false;
  *slot = Slot{sysintr, sim::os::ProcessId(), event, 0, 0};
  FireIfAsserted(slot);
  return true;
}

void InterruptDone(std::uint32_t sysintr) {
  Locked lock;
  if (Slot* s = Find(sysintr)) {
    s->in_service = 0;
    FireIfAsserted(s);
  }
}

void DisableInterrupt(std::uint32_t sysintr) {
  Locked lock;
  if (Slot* s = Find(sysintr)) *s = Slot{};
}

void MaskInterrupt(std::uint32_t sysintr, bool masked) {
  Locked lock;
  if (Slot* s = Find(sysintr)) {
    s->masked = masked ? 1 : 0;
    FireIfAsserted(s);
  }
}

bool RaiseInterrupt(std::uint32_t sysintr) {
  Locked lock;
  return Fire(Find(sysintr));
}

void SetInterruptLines(std::uint32_t first_sysintr, std::uint32_t asserted) {
  if (first_sysintr % 32 != 0 || first_sysintr >= kLines) return;
  std::uint32_t& word = T().asserted[first_sysintr / 32];
  // Lines that stay as they are change nothing: most register writes of a
  // source leave its lines alone and need not wait for the table.
  if (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == asserted) return;
  Locked lock;
  const std::uint32_t rising = asserted & ~word;
  __atomic_store_n(&word, asserted, __ATOMIC_RELEASE);
  for (std::uint32_t rest = rising; rest != 0; rest &= rest - 1) {
    Fire(Find(first_sysintr + static_cast<std::uint32_t>(__builtin_ctz(rest))));
  }
}

bool SignalInterruptEvent(std::uint32_t sysintr) {
  Locked lock;
  Slot* s = Find(sysintr);
  return s != nullptr && sim::os::SignalEventRef(s->event);
}

void DropProcessInterrupts() {
  // A process that has not reached the table since it attached holds no
  // slot in it; placing the table only to find that out would end the
  // process on a board whose areas.bin holds the table short.
  if (g_table.generation.load() != detail::g_board_generation.load()) return;
  Locked lock;
  const auto pid = sim::os::ProcessId();
  for (Slot& s : T().slots) {
    if (s.sysintr != 0 && s.pid == pid) s = Slot{};
  }
}

}  // namespace sim::board
