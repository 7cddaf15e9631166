// The display driver's device contexts and cursor escapes (see
// display_driver.h).
#include "board/display_driver.h"

#include <mutex>
#include <set>

#include "board/board.h"
#include "board/faults.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

constexpr int kCursorOff = 100140;
constexpr int kCursorOn = 100141;

struct DisplayShared {
  std::uint32_t cursor_hidden;  // 0 at boot: the cursor shows
  std::uint32_t escapes;
};

DisplayShared* State() {
  static AreaSlot slot;
  return static_cast<DisplayShared*>(SharedArea(slot, "display", sizeof(DisplayShared)));
}

// The device contexts of this process.
struct Contexts {
  std::mutex lock;
  // GetDC adds 0x10 before use, so the first handle is 0xDC010. Released values are not put back
  // for reuse, so a stale handle stays unknown.
  std::uintptr_t next = 0xDC000;
  std::set<std::uintptr_t> live;
};
Contexts& C() {
  static Contexts* c = new Contexts;  // lives until the process ends
  return *c;
}

bool Live(HDC dc) {
  Contexts& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.live.count(reinterpret_cast<std::uintptr_t>(dc)) != 0;
}

}  // namespace

DisplayState Display() {
  LockModels();
  // Copies both fields under one lock, so the flag and the count belong to the same moment.
  const DisplayShared s = *State();
  UnlockModels();
  return DisplayState{s.cursor_hidden == 0, s.escapes};
}

std::uint32_t LiveDeviceContexts() {
  Contexts& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  return static_cast<std::uint32_t>(c.live.size());
}

// All zeros is the boot state: cursor showing and no escapes counted.
void ProvisionDisplay() {
  *State() = DisplayShared{};
}

KESTRA_BOARD_FAULT("display-escapes-refused", kFaultDisplayEscapesRefused,
                   "the display driver fails its cursor escapes");

}  // namespace sim::board

using sim::board::C;

extern "C" {

// Only the whole display has a context here: there are no windows.
HDC WINAPI GetDC(HANDLE window) {
  if (window != nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  sim::board::Contexts& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  c.next += 0x10;
  c.live.insert(c.next);
  return reinterpret_cast<HDC>(c.next);
}

int WINAPI ReleaseDC(HANDLE, HDC dc) {
  sim::board::Contexts& c = C();
  std::lock_guard<std::mutex> guard(c.lock);
  // erase finds nothing for an unknown handle or a second release, and the answer is then 0 with
  // no last error set here.
  return c.live.erase(reinterpret_cast<std::uintptr_t>(dc)) != 0 ? 1 : 0;
}

int WINAPI ExtEscape(HDC dc, int escape, int, const char*, int, char*) {
  if (!sim::board::Live(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Tested before the fault, so an unknown escape answers 0 even while the fault is on. The
  // fault's -1 comes without a last error set here, unlike the bad handle's.
  if (escape != sim::board::kCursorOff && escape != sim::board::kCursorOn) return 0;
  if (sim::board::HasFault(sim::board::kFaultDisplayEscapesRefused)) return -1;
  sim::board::LockModels();
  sim::board::DisplayShared* s = sim::board::State();
  // The flag is set, not counted: one cursor-on undoes several cursor-offs, while escapes still
  // grows by one for each call.
  s->cursor_hidden = escape == sim::board::kCursorOff ? 1 : 0;
  ++s->escapes;
  sim::board::UnlockModels();
  return 1;
}

}  // extern "C"
