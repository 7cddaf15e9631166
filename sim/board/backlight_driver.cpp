/*
 * Keeps one record of backlight settings in a shared area of the board and offers it both to
 * direct callers and through a device driven by control codes. The device object holds no state of
 * its own: its requests go through the same Backlight and SetBacklight as other callers, and these
 * copy the whole record under the models' lock. The record gets its boot values when a process
 * first finds the area not marked ready.
 */
#include "board/backlight_driver.h"

#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/faults.h"
#include "os/devices.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kReady = 0x424B4C31;  // "BKL1"
constexpr BacklightSettings kBooted = {kBacklightMaxLevel, 60, kBacklightMaxLevel, 30};

struct BacklightArea {
  std::uint32_t ready;
  BacklightSettings settings;
};

BacklightArea& Area() {
  static AreaSlot slot;
  auto* a = static_cast<BacklightArea*>(SharedArea(slot, "backlight", sizeof(BacklightArea)));
  // Tested without the lock, then again under it, so of two processes arriving together only one
  // writes the boot values. The release store follows the settings, so whoever reads kReady here
  // also sees them filled in.
  if (__atomic_load_n(&a->ready, __ATOMIC_ACQUIRE) != kReady) {
    LockModels();
    if (a->ready != kReady) {
      a->settings = kBooted;
      __atomic_store_n(&a->ready, kReady, __ATOMIC_RELEASE);
    }
    UnlockModels();
  }
  return *a;
}

BOOL Refuse(DWORD error) {
  SetLastError(error);
  return FALSE;
}

class BacklightDevice : public sim::os::KernelObject {
 public:
  BOOL IoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                 LPDWORD returned) override {
    switch (code) {
      case kBacklightGetLevel: {
        if (out == nullptr || out_size < sizeof(std::uint32_t)) {
          return Refuse(ERROR_INSUFFICIENT_BUFFER);
        }
        const std::uint32_t level = Backlight().level;
        std::memcpy(out, &level, sizeof level);
        if (returned != nullptr) *returned = sizeof level;
        return TRUE;
      }
      case kBacklightGetSettings: {
        if (out == nullptr || out_size < sizeof(BacklightSettings)) {
          return Refuse(ERROR_INSUFFICIENT_BUFFER);
        }
        const BacklightSettings s = Backlight();
        std::memcpy(out, &s, sizeof s);
        if (returned != nullptr) *returned = sizeof s;
        return TRUE;
      }
      case kBacklightSetSettings: {
        // A longer buffer is accepted, but only its first 16 bytes are used.
        if (in == nullptr || in_size < sizeof(BacklightSettings)) {
          return Refuse(ERROR_INVALID_PARAMETER);
        }
        BacklightSettings s;
        std::memcpy(&s, in, sizeof s);
        // The PWM has 256 steps; a level beyond them is refused whole.
        if (s.level > kBacklightMaxLevel || s.battery_level > kBacklightMaxLevel) {
          return Refuse(ERROR_INVALID_PARAMETER);
        }
        SetBacklight(s);
        if (returned != nullptr) *returned = 0;
        return TRUE;
      }
      default:
        return Refuse(ERROR_NOT_SUPPORTED);
    }
  }
  const char* DeviceName() const override { return "BKL1:"; }
};

const bool g_registered = [] {
  sim::os::RegisterDevice(u"BKL1:", [](DWORD, DWORD) -> std::shared_ptr<sim::os::KernelObject> {
    // Tested when the device object is made, not in IoControl, so an existing one keeps answering
    // after the fault is set.
    if (HasFault(kFaultBacklightAbsent)) return nullptr;
    return std::make_shared<BacklightDevice>();
  });
  return true;
}();

KESTRA_BOARD_FAULT("backlight-absent", kFaultBacklightAbsent,
                   "the backlight driver \"BKL1:\" cannot be opened");

}  // namespace

BacklightSettings Backlight() {
  LockModels();
  // Area may take the models' lock a second time here, which works because that lock is recursive.
  const BacklightSettings s = Area().settings;
  UnlockModels();
  return s;
}

void SetBacklight(const BacklightSettings& settings) {
  BacklightArea& a = Area();
  LockModels();
  a.settings = settings;
  UnlockModels();
}

}  // namespace sim::board
