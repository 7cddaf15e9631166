// The processor temperature in thousandths of a degree Celsius, from the
// on-chip monitor calibrated by its fuse word or from the board's I2C sensor.
// One reading at a time across the system: the monitor and the sensor each
// have one measurement in flight.
#include "exports/export.h"
#include "frame/kernel_bridge.h"
#include "i2c/i2c.h"
#include "platform/coredll.h"
#include "platform/registers.h"
#include "system/system.h"

namespace kestra {
namespace {

constexpr WCHAR kTemperatureMutex[] = u"TEMPERATURE";
constexpr DWORD kMutexWaitMs = 5000;

// The on-chip monitor.
constexpr DWORD kMonitorPhysical = 0x020C8180;
constexpr DWORD kOcotpPhysical = 0x021BC000;
constexpr DWORD kBlockBytes = 0x1000;
constexpr DWORD kTempsense0 = 0x00;
constexpr DWORD kTempsense0Set = 0x04;
constexpr DWORD kTempsense0Clear = 0x08;
constexpr DWORD kTempsense1 = 0x10;
constexpr DWORD kCalibrationFuse = 0x4E0;  // OCOTP_ANA1

constexpr DWORD kPowerDown = 1u << 0;
constexpr DWORD kMeasure = 1u << 1;
constexpr DWORD kFinished = 1u << 2;
constexpr DWORD kMeasureFrequency = 0x8000;
// A measurement takes a few milliseconds; a monitor that has not finished
// in this many polls will not.
constexpr DWORD kFinishPolls = 100;

// The board sensor, register 0: a 9-bit reading in half degrees, high byte first.
constexpr DWORD kSensorAddress = 0x9C;

DWORD Field(DWORD word, unsigned low, unsigned bits) {
  return (word >> low) & ((1u << bits) - 1);
}

// The monitor's count, or false when it never finishes a measurement.
bool MeasureCount(void* monitor, DWORD* count) {
  DWORD sense = RegRead32(RegAt(monitor, kTempsense0));
  bool finished = (sense & kFinished) != 0;
  if (!finished) {
    RegWrite32(RegAt(monitor, kTempsense0Clear), kPowerDown);
    RegWrite32(RegAt(monitor, kTempsense1), kMeasureFrequency);
    RegWrite32(RegAt(monitor, kTempsense0Set), kMeasure);
    for (DWORD poll = 0; poll < kFinishPolls; ++poll) {
      sense = RegRead32(RegAt(monitor, kTempsense0));
      finished = (sense & kFinished) != 0;
      if (finished) break;
      Sleep(1);
    }
  }
  RegWrite32(RegAt(monitor, kTempsense0Clear), kFinished);
  *count = Field(sense, 8, 12);
  return finished;
}

// The fuses give the counts at room temperature (25 degrees) and at a hot
// temperature; the count falls linearly as the temperature rises.
LONG Calibrated(DWORD fuse, DWORD count) {
  const LONG room = static_cast<LONG>(Field(fuse, 20, 12));
  const LONG hot = static_cast<LONG>(Field(fuse, 8, 12));
  const LONG hot_milli = static_cast<LONG>(Field(fuse, 0, 8)) * 1000;
  if (room == hot) return kNoTemperature;  // an unprogrammed or broken calibration
  const LONG per_count = (hot_milli - 25000) / (room - hot);
  return hot_milli - per_count * (static_cast<LONG>(count) - hot);
}

LONG OnChipTemperature() {
  void* monitor = OEM_MmMapIoSpace(kMonitorPhysical, 0, kBlockBytes, 0);
  void* ocotp = OEM_MmMapIoSpace(kOcotpPhysical, 0, kBlockBytes, 0);
  LONG result = kNoTemperature;
  if (monitor != nullptr && ocotp != nullptr) {
    DWORD count = 0;
    if (MeasureCount(monitor, &count)) {
      result = Calibrated(RegRead32(RegAt(ocotp, kCalibrationFuse)), count);
    }
  }
  if (ocotp != nullptr) OEM_MmUnmapIoSpace(ocotp, kBlockBytes);
  if (monitor != nullptr) OEM_MmUnmapIoSpace(monitor, kBlockBytes);
  return result;
}

LONG SensorTemperature() {
  BYTE reading[2] = {0, 0};
  I2C_Init();
  I2C_SetPort(1);
  DWORD ok = I2C_WriteRead(kSensorAddress, reading, 1, reading, 2);
  if (ok == 0) {
    I2C_SetPort(2);
    ok = I2C_WriteRead(kSensorAddress, reading, 1, reading, 2);
  }
  I2C_Free();
  if (ok == 0) return kNoTemperature;  // no sensor answered: no reading, not 0 degrees
  const LONG raw = static_cast<LONG>(static_cast<std::int16_t>(reading[0] << 8)) | reading[1];
  return (raw / 128) * 500;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API LONG WINAPI Get_Temperature(DWORD source) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, kTemperatureMutex);
  // A reading goes ahead even when the lock is not had in time; a holder
  // that died leaves the lock to this caller.
  bool owned = false;
  if (lock != nullptr) {
    const DWORD waited = WaitForSingleObject(lock, kMutexWaitMs);
    owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  LONG result = kNoTemperature;
  if (source == kTemperatureOnChip) {
    result = OnChipTemperature();
  } else if (source == kTemperatureI2cSensor) {
    result = SensorTemperature();
  }
  if (lock != nullptr) {
    if (owned) ReleaseMutex(lock);
    CloseHandle(lock);
  }
  return result;
}
