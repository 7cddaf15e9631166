// The board-wide state of the I2C buses and chips, in one shared area.
#pragma once

#include <cstdint>

#include "board/i2c_bus.h"

namespace sim::board {

struct I2cBusShared {
  std::uint32_t absent;
  std::uint32_t master_fails;
  std::uint32_t frequency_fails;
  std::uint32_t failing_transfers;  // transfers still to fail, or kI2cAlways
  std::uint32_t frequency;
};

// A register file with a register pointer. The PMIC pages its upper half.
struct I2cChipShared {
  std::uint32_t naks;
  std::uint8_t pointer;
  std::uint8_t byte_index;  // temperature sensor: byte within a 16-bit register
  std::uint8_t regs[4][256];
};

enum class TouchAnswer : std::uint8_t { kNone = 0, kRegister = 1, kReport = 2, kVersion = 3 };

struct I2cTouchShared {
  TouchAnswer answer;
  std::uint8_t answer_register;
  std::uint32_t answer_position;
  std::uint32_t rejected_writes;
  std::uint8_t report[kTouchReportBytes];
  std::uint8_t version[kTouchVersionBytes];
};

struct I2cTemperatureShared {
  std::uint16_t regs[4];  // reading, configuration (low byte), hysteresis, limit
};

struct I2cPlaceShared {
  std::uint8_t bus;
  std::uint8_t address;
};

struct I2cArea {
  std::uint32_t ready;  // defaults laid
  I2cPlaceShared places[kI2cChips];
  I2cBusShared buses[kI2cBuses];
  I2cChipShared chips[kI2cChips];
  I2cTouchShared touch;
  I2cTemperatureShared temperature;
};

// The area, with its defaults laid on first use.
I2cArea& I2cState();

// Chip behaviour, called under the model lock. A write returns false when the
// chip refuses a data byte; a read never fails once the chip has answered its
// address (ChipAnswersRead).
bool ChipWrite(I2cArea& area, I2cChip chip, const std::uint8_t* data, std::uint16_t length);
bool ChipAnswersRead(I2cArea& area, I2cChip chip);
void ChipRead(I2cArea& area, I2cChip chip, std::uint8_t* data, std::uint16_t length);
void LayChipDefaults(I2cArea& area);

void RecordI2cTransaction(const I2cTransaction& transaction);

}  // namespace sim::board
