// The "TTL1:" driver of the system image: the solar-panel I/O requests (see
// ttl_port.h).
#include <cstring>

#include "board/board.h"
#include "board/faults.h"
#include "board/ttl_port.h"
#include "os/devices.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

constexpr DWORD kSolarSet = 0xB0040044;
constexpr DWORD kSolarGet = 0xB0040048;
constexpr std::uint32_t kSetTag = 0x22;
constexpr DWORD kRecordBytes = 12;

// Set, Get and SolarPanel all reach the one panel record through here, and each holds the model
// lock while it uses the pointer.
SolarPanelState* State() {
  static AreaSlot slot;
  return static_cast<SolarPanelState*>(SharedArea(slot, "solar_panel", sizeof(SolarPanelState)));
}

class TtlDriver : public sim::os::KernelObject {
 public:
  BOOL IoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                 LPDWORD returned) override {
    if (code == kSolarSet) return Set(in, in_size);
    if (code == kSolarGet) return Get(out, out_size, returned);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const char* DeviceName() const override { return "TTL1:"; }

 private:
  static BOOL Set(LPVOID in, DWORD in_size) {
    std::uint32_t record[3];
    if (in == nullptr || in_size < kRecordBytes) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::memcpy(record, in, sizeof record);
    // Size and tag are checked before the lock is taken, so a refused request changes neither the
    // values nor the count.
    if (record[2] != kSetTag) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    LockModels();
    SolarPanelState* s = State();
    s->first = record[0];
    s->second = record[1];
    ++s->sets;
    UnlockModels();
    return TRUE;
  }

  static BOOL Get(LPVOID out, DWORD out_size, LPDWORD returned) {
    if (out == nullptr || out_size == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    LockModels();
    // Copied whole under the lock, so the two values and the count belong to the same set request;
    // the caller's buffer is written after the unlock.
    const SolarPanelState s = *State();
    UnlockModels();
    const std::uint32_t record[3] = {s.first, s.second, s.sets};
    // A short buffer gets the leading bytes and still succeeds: with out_size 8 the two values
    // arrive without the count, and *returned is 8.
    const DWORD n = out_size < kRecordBytes ? out_size : kRecordBytes;
    std::memcpy(out, record, n);
    if (returned != nullptr) *returned = n;
    return TRUE;
  }
};

// Runs during static initialisation, so the name is known before main. The fault is tested at each
// open, and the null returned then makes OpenDevice report ERROR_FILE_NOT_FOUND.
const bool g_registered = [] {
  sim::os::RegisterDevice(u"TTL1:", [](DWORD, DWORD) -> std::shared_ptr<sim::os::KernelObject> {
    if (HasFault(kFaultTtlDriverAbsent)) return nullptr;
    return std::make_shared<TtlDriver>();
  });
  return true;
}();

}  // namespace

SolarPanelState SolarPanel() {
  LockModels();
  const SolarPanelState s = *State();
  UnlockModels();
  return s;
}

KESTRA_BOARD_FAULT("ttl-driver-absent", kFaultTtlDriverAbsent, "\"TTL1:\" cannot be opened");

}  // namespace sim::board
