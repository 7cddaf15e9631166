// The board temperature and the on-chip temperature monitor (see
// temperature.h).
#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "board/faults.h"
#include "board/i2c_bus.h"
#include "board/memory_map.h"
#include "board/temperature.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kSense0 = kTempmonOffset;         // TEMPSENSE0 and its aliases
constexpr std::uint32_t kSense1 = kTempmonOffset + 0x10;  // TEMPSENSE1 and its aliases
constexpr std::uint32_t kPowerDown = 1u << 0;
constexpr std::uint32_t kMeasure = 1u << 1;
constexpr std::uint32_t kFinished = 1u << 2;
constexpr std::uint32_t kCountShift = 8;
constexpr std::uint32_t kCountMask = 0xFFFu << kCountShift;
constexpr std::uint32_t kSense0Booted = kPowerDown;
constexpr std::uint32_t kSense1Booted = 0x00000001;

// Measure() takes the temperature from here when it runs, so a later SetBoardTemperature() leaves
// a count already in the register unchanged.
struct TemperatureShared {
  std::int32_t millidegrees;
  std::uint32_t measurements;
};

TemperatureShared* State() {
  static AreaSlot slot;
  return static_cast<TemperatureShared*>(
      SharedArea(slot, "temperature", sizeof(TemperatureShared)));
}

// A value written through the register's plain, set, clear or toggle address.
std::uint32_t Apply(std::uint32_t old, std::uint32_t offset, std::uint32_t value) {
  switch (offset & 0xC) {
    case 0x4:
      return old | value;
    case 0x8:
      return old & ~value;
    case 0xC:
      return old ^ value;
    default:
      return value;
  }
}

void Measure(volatile std::uint32_t* regs) {
  TemperatureShared* s = State();
  ++s->measurements;
  // The start is already counted here, but the old count and FINISHED stay as they were.
  if (HasFault(kFaultTempmonNeverFinishes)) return;
  const std::uint32_t count = TempmonCount(s->millidegrees, Peek32(kCalibrationFusePhysical));
  regs[kSense0 / 4] = (regs[kSense0 / 4] & ~kCountMask) | count << kCountShift | kFinished;
}

}  // namespace

// The line runs through both calibration points: with the default word, 65000 gives 1000 + 40000 *
// 400 / 80000 = 1200. The result is rounded and held to the 12-bit field, 0 to 4095.
std::uint32_t TempmonCount(std::int32_t millidegrees, std::uint32_t calibration) {
  const double room = calibration >> 20;
  const double hot = calibration >> 8 & 0xFFF;
  const double hot_milli = (calibration & 0xFF) * 1000.0;
  // With the hot point at 25 degrees the slope's divisor is zero, so the hot count stands for
  // every temperature.
  if (hot_milli == 25000.0) return static_cast<std::uint32_t>(hot);
  const double count = hot + (hot_milli - millidegrees) * (room - hot) / (hot_milli - 25000.0);
  const long n = std::lround(count);
  return n < 0 ? 0u : n > 0xFFF ? 0xFFFu : static_cast<std::uint32_t>(n);
}

bool IsTempmonRegister(std::uint32_t offset) {
  return offset >= kSense0 && offset < kSense1 + 0x10;
}

std::uint32_t TempmonRead(std::uint32_t offset, volatile std::uint32_t* regs) {
  // The four addresses of a register share one word: 0x184 and 0x18C both read regs[0x60].
  return regs[(offset & ~0xFu) / 4];
}

void TempmonWrite(std::uint32_t offset, std::uint32_t value, volatile std::uint32_t* regs) {
  const std::uint32_t base = offset & ~0xFu;
  const std::uint32_t old = regs[base / 4];
  if (base == kSense1) {
    regs[base / 4] = Apply(old, offset, value);
    return;
  }
  // The count is the monitor's own, and FINISHED goes off only through the
  // clear address; neither is set by a write.
  const bool clearing = (offset & 0xC) == 0x8;
  std::uint32_t now = Apply(old, offset, value);
  // A 1 written at the clear address drops FINISHED; through the other addresses the old bit
  // survives.
  const std::uint32_t finished = clearing ? now & kFinished : old & kFinished;
  now = (now & ~(kCountMask | kFinished)) | (old & kCountMask) | finished;
  // Stored before Measure() runs, because that merges the count into the register as it finds it.
  regs[base / 4] = now;
  // MEASURE must be in the value written and still on afterwards, so toggling it off starts
  // nothing, while setting it again when already on measures anew. After reset, 0x1 at 0x188
  // powers up, then 0x2 at 0x184 measures: at 25 degrees the register ends as 0x57806.
  const bool starts = !clearing && (value & kMeasure) != 0 && (now & kMeasure) != 0;
  if (starts && (now & kPowerDown) == 0) Measure(regs);
}

void TempmonReset(volatile std::uint32_t* regs) {
  // Powered down with FINISHED off, so a measurement needs POWER_DOWN cleared first.
  regs[kSense0 / 4] = kSense0Booted;
  regs[kSense1 / 4] = kSense1Booted;
}

// The sensor's value rounds downward below zero too: 25300 becomes 50 half degrees, -100 becomes
// -1.
void SetBoardTemperature(std::int32_t millidegrees) {
  LockModels();
  State()->millidegrees = millidegrees;
  UnlockModels();
  // The I2C sensor resolves half degrees and reads no further than its nine
  // bits reach: -128 to +127.5 degrees.
  const double half = std::clamp(std::floor(millidegrees / 500.0), -256.0, 255.0);
  SetTemperatureHalfDegrees(static_cast<int>(half));
}

std::int32_t BoardTemperature() {
  return State()->millidegrees;
}

std::uint32_t TempmonMeasurements() {
  return State()->measurements;
}

void ProvisionTemperature() {
  Poke32(kCalibrationFusePhysical, kDefaultCalibration);
  State()->measurements = 0;
  SetBoardTemperature(kDefaultBoardTemperature);
}

KESTRA_BOARD_FAULT("tempmon-never-finishes", kFaultTempmonNeverFinishes,
                   "the on-chip temperature monitor starts but never finishes a measurement");

}  // namespace sim::board
