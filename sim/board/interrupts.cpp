#include "board/interrupts.h"

#include <unistd.h>

#include "board/board.h"

namespace sim::board {
namespace {

constexpr int kSlots = 256;

struct Slot {
  std::uint32_t sysintr;  // 0: free
  std::uint32_t pid;
  sim::os::ObjectRef event;
  std::uint32_t masked;
  std::uint32_t in_service;
};

struct Table {
  Slot slots[kSlots];
};

Table& T() {
  return *static_cast<Table*>(SharedArea("interrupts", sizeof(Table)));
}

Slot* Find(std::uint32_t sysintr) {
  for (Slot& s : T().slots) {
    if (s.sysintr == sysintr && sysintr != 0) return &s;
  }
  return nullptr;
}

struct Locked {
  Locked() { LockModels(); }
  ~Locked() { UnlockModels(); }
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
  *slot = Slot{sysintr, static_cast<std::uint32_t>(::getpid()), event, 0, 0};
  return true;
}

void InterruptDone(std::uint32_t sysintr) {
  Locked lock;
  if (Slot* s = Find(sysintr)) s->in_service = 0;
}

void DisableInterrupt(std::uint32_t sysintr) {
  Locked lock;
  if (Slot* s = Find(sysintr)) *s = Slot{};
}

void MaskInterrupt(std::uint32_t sysintr, bool masked) {
  Locked lock;
  if (Slot* s = Find(sysintr)) s->masked = masked ? 1 : 0;
}

bool RaiseInterrupt(std::uint32_t sysintr) {
  Locked lock;
  Slot* s = Find(sysintr);
  if (s == nullptr || s->masked != 0 || s->in_service != 0) return false;
  s->in_service = 1;
  return sim::os::SignalEventRef(s->event);
}

bool SignalInterruptEvent(std::uint32_t sysintr) {
  Locked lock;
  Slot* s = Find(sysintr);
  return s != nullptr && sim::os::SignalEventRef(s->event);
}

void DropProcessInterrupts() {
  Locked lock;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (Slot& s : T().slots) {
    if (s.sysintr != 0 && s.pid == pid) s = Slot{};
  }
}

}  // namespace sim::board
