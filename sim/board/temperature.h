// The board's temperature and the two sensors that read it: the processor's
// on-chip monitor (TEMPSENSE0/1 in the analog block at +0x180, calibrated by
// the fuse word OCOTP_ANA1 at 0x4E0) and the I2C sensor on bus 1 (see
// i2c_bus.h), which reads it in its own half-degree format.
//
// The monitor measures when MEASURE_TEMP is written as 1 while it is powered
// up (POWER_DOWN clear): FINISHED comes on at once with the count the
// temperature gives under the calibration then in the fuses. The count falls
// linearly from the room count at 25 degrees to the hot count at the hot
// temperature, and on past them. FINISHED is cleared by writing 1 to it.
#pragma once

#include <cstdint>

namespace sim::board {

constexpr std::uint32_t kTempmonOffset = 0x180;  // in the analog block
constexpr std::uint32_t kCalibrationFusePhysical = 0x021BC000 + 0x4E0;
// A module's calibration: room count 1400, hot count 1000 at 105 degrees.
constexpr std::uint32_t kDefaultCalibration = (1400u << 20) | (1000u << 8) | 105u;
constexpr std::int32_t kDefaultBoardTemperature = 25000;

// In thousandths of a degree Celsius. Setting it also sets the I2C sensor's
// reading (to the half degree below, within the sensor's -128 to +127.5).
void SetBoardTemperature(std::int32_t millidegrees);
std::int32_t BoardTemperature();

// The count the monitor measures at a temperature under a calibration word.
std::uint32_t TempmonCount(std::int32_t millidegrees, std::uint32_t calibration);
// Measurements started since the board was created.
std::uint32_t TempmonMeasurements();

// The analog block's model hands the monitor's registers here.
bool IsTempmonRegister(std::uint32_t offset);
std::uint32_t TempmonRead(std::uint32_t offset, volatile std::uint32_t* regs);
void TempmonWrite(std::uint32_t offset, std::uint32_t value, volatile std::uint32_t* regs);
void TempmonReset(volatile std::uint32_t* regs);

// Called while a board is provisioned: the calibration fuse word and the
// default temperature.
void ProvisionTemperature();

}  // namespace sim::board
