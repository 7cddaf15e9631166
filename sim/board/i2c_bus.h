// The module's two I2C buses and the chips on them, shared by every process
// of the board. A bus routes each packet by its 7-bit address to a chip model;
// tests and the tool steer the chips and faults here and read the record of
// every transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/i2csdk.h"

namespace sim::board {

constexpr int kI2cBuses = 2;  // bus 1 ("I2C1:") and bus 2 ("I2C2:")

// The chips of the module, at their 7-bit addresses.
enum class I2cChip : std::uint8_t {
  kPmic = 0,         // bus 2, 0x08; page register 0x7F
  kRegulator = 1,    // bus 2, 0x32; only on 'mx6x' boards
  kTemperature = 2,  // bus 1, 0x4E; register 0 is the 9-bit reading
  kTouch = 3,        // FocalTech; bus and address are the board's setting
};
constexpr int kI2cChips = 4;

constexpr std::uint8_t kPmicAddress = 0x08;
constexpr std::uint8_t kRegulatorAddress = 0x32;
constexpr std::uint8_t kTemperatureAddress = 0x4E;
constexpr std::uint8_t kTouchDefaultAddress = 0x38;
constexpr int kTouchDefaultBus = 2;
constexpr std::uint8_t kPmicPageRegister = 0x7F;
constexpr std::size_t kTouchReportBytes = 26;
constexpr std::size_t kTouchVersionBytes = 23;

// Runs the packets of one transfer in order as one transaction on a bus.
// True exactly when every packet completed; a packet whose device does not
// answer ends the transaction and its receive buffer is left untouched.
// Each packet's result slot gets 0 on completion or a negative code.
bool RunI2cTransaction(int bus, I2cPacket* packets, LONG count);

// Result codes written into the packets' result slots.
constexpr LONG kI2cPacketDone = 0;
constexpr LONG kI2cPacketNak = -1;       // no device answered the address
constexpr LONG kI2cPacketDataNak = -2;   // the device refused a data byte
constexpr LONG kI2cPacketBusError = -3;  // the transfer failed on the bus
constexpr LONG kI2cPacketInvalid = -4;   // bad direction, or no buffer

// Faults, board-wide, per bus (1 or 2).
void SetI2cBusAbsent(int bus, bool absent);  // the bus cannot be opened
bool I2cBusAbsent(int bus);
void SetI2cMasterModeFails(int bus, bool fails);  // I2CSetMasterMode refused
bool I2cMasterModeFails(int bus);
void SetI2cFrequencyFails(int bus, bool fails);  // I2CSetFrequency refused
bool I2cFrequencyFails(int bus);
// The next count transfers on the bus fail before any packet runs
// (arbitration lost, bus stuck); kI2cAlways keeps failing them.
constexpr std::uint32_t kI2cAlways = 0xFFFFFFFFu;
void FailI2cTransfers(int bus, std::uint32_t count);
// The chip does not acknowledge its address.
void SetI2cChipNaks(I2cChip chip, bool naks);

// The clock the bus was last set to (0: never set on this board).
void NoteI2cFrequency(int bus, std::uint32_t frequency);
std::uint32_t I2cFrequency(int bus);

// Where a chip sits; present is false for a chip the board does not carry.
struct I2cChipPlace {
  int bus;
  std::uint8_t address;
  bool present;
};
I2cChipPlace PlaceOf(I2cChip chip);
// Moves a chip to another bus or address: the touch controller's place is
// the board's setting; moving another chip models a module wired otherwise.
void SetI2cChipPlace(I2cChip chip, int bus, std::uint8_t address);
void SetTouchControllerPlace(int bus, std::uint8_t address);

// A chip's register file from outside (no record, no behaviour). The PMIC's
// registers 0x80 and above are paged: page selects which of its pages.
std::uint8_t PeekI2cRegister(I2cChip chip, std::uint8_t reg, std::uint8_t page = 0);
void PokeI2cRegister(I2cChip chip, std::uint8_t reg, std::uint8_t value, std::uint8_t page = 0);
// The chip's register pointer as the last transaction left it.
std::uint8_t I2cRegisterPointer(I2cChip chip);
std::uint8_t PmicPage();

// The temperature sensor's reading: raw register 0 (a 9-bit value in 0.5
// degree steps in bits 15..7), or in half degrees Celsius.
void SetTemperatureRaw(std::uint16_t raw);
void SetTemperatureHalfDegrees(int half_degrees);
std::uint16_t TemperatureRaw();

// The touch controller's answers.
void SetTouchReport(const std::uint8_t (&report)[kTouchReportBytes]);
void SetTouchVersion(const std::uint8_t (&version)[kTouchVersionBytes]);
// Register writes it refused for a wrong check byte.
std::uint32_t TouchRejectedWrites();

// The record of every transaction (recording follows sim::board::Recording).
constexpr std::size_t kI2cRecordedPackets = 4;
constexpr std::size_t kI2cRecordedBytes = 64;

struct I2cPacketRecord {
  std::uint8_t address;    // 7-bit
  std::uint8_t direction;  // 1 write, 2 read
  std::uint16_t length;
  std::int32_t result;                    // kI2cPacketDone, a negative code, or 1 when not reached
  std::uint8_t bytes[kI2cRecordedBytes];  // sent, or received (first bytes)
};

struct I2cTransaction {
  std::uint64_t sequence;
  std::uint32_t pid;
  std::uint8_t bus;
  std::uint8_t ok;  // the transfer's result: 1 every packet completed
  std::uint16_t packet_count;
  I2cPacketRecord packets[kI2cRecordedPackets];  // the first packets
};

constexpr std::int32_t kI2cPacketNotReached = 1;

std::vector<I2cTransaction> I2cTransactions();
void ClearI2cTransactions();
// One line per transaction, as the tool shows them.
std::string Describe(const I2cTransaction& transaction);

}  // namespace sim::board
