// The chips on the module's I2C buses: the PMIC with its page register, the
// 'mx6x' regulator device, the temperature sensor and the FocalTech touch
// controller with its command protocol.
#include <cstring>

#include "board/board.h"
#include "board/faults.h"
#include "board/i2c_internal.h"
#include "board/power_supply.h"

namespace sim::board {
namespace {

// A plain register file: the first byte written sets the register pointer,
// every further byte is stored there and the pointer moves on; reads go on
// from the pointer. The PMIC and the regulator device are supply chips: each
// byte stored may move a rail, so each goes to the guard's log.
// The PMIC's VDD_Core setting (register 0x20) with the "pmic-core-limited"
// fault: a limit programmed into the chip holds it at 1.4 V (code 44).
constexpr std::uint8_t kPmicCoreRegister = 0x20;
constexpr std::uint8_t kPmicCoreLimit = 44;

std::uint8_t Limited(PowerEventKind kind, std::uint8_t reg, std::uint8_t value) {
  if (kind != PowerEventKind::kPmicWrite || reg != kPmicCoreRegister || value <= kPmicCoreLimit) {
    return value;
  }
  return HasFault(kFaultPmicCoreLimited) ? kPmicCoreLimit : value;
}

void SupplyWrite(I2cChipShared& c, const std::uint8_t* data, std::uint16_t length,
                 std::uint8_t (*page_of)(const I2cChipShared&, std::uint8_t), PowerEventKind kind) {
  if (length == 0) return;
  c.pointer = data[0];
  for (std::uint16_t i = 1; i < length; ++i) {
    const std::uint8_t value = Limited(kind, c.pointer, data[i]);
    c.regs[page_of(c, c.pointer)][c.pointer] = value;
    NoteSupplyChange(kind, c.pointer, value);
    ++c.pointer;
  }
}

void FileRead(I2cChipShared& c, std::uint8_t* data, std::uint16_t length,
              std::uint8_t (*page_of)(const I2cChipShared&, std::uint8_t)) {
  for (std::uint16_t i = 0; i < length; ++i) {
    data[i] = c.regs[page_of(c, c.pointer)][c.pointer];
    ++c.pointer;
  }
}

std::uint8_t NoPages(const I2cChipShared&, std::uint8_t) {
  return 0;
}

// The PMIC's registers below 0x80 (the page register 0x7F among them) are
// common; those above belong to the page selected in 0x7F.
std::uint8_t PmicPageOf(const I2cChipShared& c, std::uint8_t reg) {
  return reg < 0x80 ? 0 : c.regs[0][kPmicPageRegister] & 3;
}

// The temperature sensor: a pointer byte selects one of four registers; the
// reading, hysteresis and limit are 16 bits (high byte first), the
// configuration 8 bits. Further bytes of a read repeat the register.
int TemperatureWidth(std::uint8_t reg) {
  return reg == 1 ? 1 : 2;
}

void TemperatureWrite(I2cArea& a, const std::uint8_t* data, std::uint16_t length) {
  if (length == 0) return;
  I2cChipShared& c = a.chips[static_cast<int>(I2cChip::kTemperature)];
  c.pointer = data[0] & 3;
  c.byte_index = 0;
  std::uint16_t& reg = a.temperature.regs[c.pointer];
  for (std::uint16_t i = 1; i < length; ++i) {
    if (c.pointer == 0) continue;  // the reading is not writable
    if (TemperatureWidth(c.pointer) == 1) {
      reg = data[i];
    } else if (c.byte_index++ % 2 == 0) {
      reg = static_cast<std::uint16_t>((reg & 0x00FF) | data[i] << 8);
    } else {
      reg = static_cast<std::uint16_t>((reg & 0xFF00) | data[i]);
    }
  }
}

void TemperatureRead(I2cArea& a, std::uint8_t* data, std::uint16_t length) {
  I2cChipShared& c = a.chips[static_cast<int>(I2cChip::kTemperature)];
  const std::uint16_t reg = a.temperature.regs[c.pointer & 3];
  for (std::uint16_t i = 0; i < length; ++i) {
    if (TemperatureWidth(c.pointer) == 1) {
      data[i] = static_cast<std::uint8_t>(reg);
    } else {
      data[i] = static_cast<std::uint8_t>(c.byte_index++ % 2 == 0 ? reg >> 8 : reg);
    }
  }
}

// The FocalTech controller. Requests: FC reg value check (a register write,
// check = reg ^ value ^ FC), FC reg+0x40 (a register read), F9 (the touch
// report), BB (the version record). A read answers the last request; bytes
// past the answer read as the idle bus, 0xFF.
constexpr std::uint8_t kTouchCommand = 0xFC;
constexpr std::uint8_t kTouchReadOffset = 0x40;
constexpr std::uint8_t kTouchReport = 0xF9;
constexpr std::uint8_t kTouchVersion = 0xBB;

bool TouchWrite(I2cArea& a, const std::uint8_t* data, std::uint16_t length) {
  if (length == 0) return true;
  I2cTouchShared& t = a.touch;
  I2cChipShared& c = a.chips[static_cast<int>(I2cChip::kTouch)];
  t.answer = TouchAnswer::kNone;
  t.answer_position = 0;
  if (data[0] == kTouchReport && length == 1) {
    t.answer = TouchAnswer::kReport;
    return true;
  }
  if (data[0] == kTouchVersion && length == 1) {
    t.answer = TouchAnswer::kVersion;
    return true;
  }
  if (data[0] != kTouchCommand) return false;
  if (length == 2) {
    t.answer = TouchAnswer::kRegister;
    t.answer_register = static_cast<std::uint8_t>(data[1] - kTouchReadOffset);
    return true;
  }
  if (length == 4) {
    if ((data[1] ^ data[2] ^ kTouchCommand) != data[3]) {
      ++t.rejected_writes;
      return false;
    }
    c.regs[0][data[1]] = data[2];
    return true;
  }
  return false;
}

void TouchRead(I2cArea& a, std::uint8_t* data, std::uint16_t length) {
  I2cTouchShared& t = a.touch;
  const std::uint8_t* answer = nullptr;
  std::uint32_t size = 0;
  switch (t.answer) {
    case TouchAnswer::kRegister:
      answer = &a.chips[static_cast<int>(I2cChip::kTouch)].regs[0][t.answer_register];
      size = 1;
      break;
    case TouchAnswer::kReport:
      answer = t.report;
      size = kTouchReportBytes;
      break;
    case TouchAnswer::kVersion:
      answer = t.version;
      size = kTouchVersionBytes;
      break;
    case TouchAnswer::kNone:
      break;
  }
  for (std::uint16_t i = 0; i < length; ++i, ++t.answer_position) {
    data[i] = t.answer_position < size ? answer[t.answer_position] : 0xFF;
  }
}

constexpr std::uint8_t kPmicDeviceId = 0x10;  // register 0x00

// The supplies' registers as a booted module has them: VDD_Core and VDD_SOC
// at 1.175 V feeding the on-chip regulators in bypass, VDD_HIGH 3.0 V,
// VDD_RAM 1.5 V, the auxiliary 3.3 V, the LDOs at 1.5, 1.1, 1.8, 1.8 and
// 3.3 V. The 'mx6x' regulator device: core 1.175 V, RAM 1.5 V, both on.
struct RegisterValue {
  std::uint8_t reg;
  std::uint8_t value;
};
constexpr RegisterValue kPmicBooted[] = {
    {0x20, 35},   {0x2E, 35},   {0x35, 108},  {0x3C, 44},   {0x4A, 114},
    {0x6C, 0x1E}, {0x6D, 0x16}, {0x6E, 0x10}, {0x6F, 0x10}, {0x70, 0x1F},
};
constexpr RegisterValue kRegulatorBooted[] = {{0x2C, 0x01}, {0x2E, 0x01}, {0x36, 46}, {0x37, 72}};

constexpr std::uint8_t kDefaultVersion[kTouchVersionBytes] = {
    'F', 'T', '5', '4', '0', '6', ' ', 'K', 'E', 'S', 'T', 'R',
    'A', ' ', 'S', 'I', 'M', ' ', '1', '.', '0', 0,   0};

}  // namespace

void LayChipDefaults(I2cArea& a) {
  a.chips[static_cast<int>(I2cChip::kPmic)].regs[0][0x00] = kPmicDeviceId;
  for (const RegisterValue& r : kPmicBooted) {
    a.chips[static_cast<int>(I2cChip::kPmic)].regs[0][r.reg] = r.value;
  }
  for (const RegisterValue& r : kRegulatorBooted) {
    a.chips[static_cast<int>(I2cChip::kRegulator)].regs[0][r.reg] = r.value;
  }
  a.temperature.regs[0] = 50 << 7;  // 25.0 degrees
  a.temperature.regs[2] = 75 << 8;  // hysteresis 75 degrees
  a.temperature.regs[3] = 80 << 8;  // limit 80 degrees
  a.places[static_cast<int>(I2cChip::kPmic)] = {2, kPmicAddress};
  a.places[static_cast<int>(I2cChip::kRegulator)] = {2, kRegulatorAddress};
  a.places[static_cast<int>(I2cChip::kTemperature)] = {1, kTemperatureAddress};
  a.places[static_cast<int>(I2cChip::kTouch)] = {kTouchDefaultBus, kTouchDefaultAddress};
  std::memcpy(a.touch.version, kDefaultVersion, sizeof kDefaultVersion);
}

bool ChipWrite(I2cArea& a, I2cChip chip, const std::uint8_t* data, std::uint16_t length) {
  I2cChipShared& c = a.chips[static_cast<int>(chip)];
  switch (chip) {
    case I2cChip::kPmic:
      if (HasFault(kFaultPmicNak)) return false;
      SupplyWrite(c, data, length, PmicPageOf, PowerEventKind::kPmicWrite);
      return true;
    case I2cChip::kRegulator:
      SupplyWrite(c, data, length, NoPages, PowerEventKind::kRegulatorWrite);
      return true;
    case I2cChip::kTemperature:
      TemperatureWrite(a, data, length);
      return true;
    case I2cChip::kTouch:
      return TouchWrite(a, data, length);
  }
  return false;
}

// The touch controller has nothing to send before a request; a refusing
// PMIC sends nothing either.
bool ChipAnswersRead(I2cArea& a, I2cChip chip) {
  if (chip == I2cChip::kPmic) return !HasFault(kFaultPmicNak);
  return chip != I2cChip::kTouch || a.touch.answer != TouchAnswer::kNone;
}

KESTRA_BOARD_FAULT("pmic-absent", kFaultPmicAbsent,
                   "the PMIC does not answer its address (its outputs stay as they are)");
KESTRA_BOARD_FAULT("pmic-nak", kFaultPmicNak,
                   "the PMIC answers its address but refuses every byte and sends none");
KESTRA_BOARD_FAULT("pmic-core-limited", kFaultPmicCoreLimited,
                   "the PMIC holds VDD_Core at 1.4 V at most: a higher setting reads back lower");
KESTRA_BOARD_FAULT("regulator-absent", kFaultRegulatorAbsent,
                   "the 'mx6x' regulator device does not answer its address");

void ChipRead(I2cArea& a, I2cChip chip, std::uint8_t* data, std::uint16_t length) {
  I2cChipShared& c = a.chips[static_cast<int>(chip)];
  switch (chip) {
    case I2cChip::kPmic:
      FileRead(c, data, length, PmicPageOf);
      return;
    case I2cChip::kRegulator:
      FileRead(c, data, length, NoPages);
      return;
    case I2cChip::kTemperature:
      TemperatureRead(a, data, length);
      return;
    case I2cChip::kTouch:
      TouchRead(a, data, length);
      return;
  }
}

}  // namespace sim::board
