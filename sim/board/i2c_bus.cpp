// The two I2C buses: routing of each packet by 7-bit address, the faults a
// bus or chip can show, and the record of every transaction.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "board/faults.h"
#include "board/i2c_internal.h"
#include "board/trace.h"
#include "os/process_id.h"

namespace sim::board {
namespace {

// Carries transfers to the chip models and keeps the state that steers them. RunI2cTransaction
// holds the model lock while it runs packets in order; RunPacket finds the chip through Route and
// PlaceOf, then hands the bytes to ChipWrite or ChipRead. The first failure ends the transfer, and
// the outcome is recorded when recording is on. The state lives in one shared area, so a setter
// called in one process steers transfers run in another.
constexpr std::uint32_t kVariantMx6x = 0x6D783678;
// An area whose ready word differs from this value is wiped and laid anew, so changing it discards
// the state already stored.
constexpr std::uint32_t kReady = 0x49324333;  // layout 3

bool ValidBus(int bus) {
  return bus >= 1 && bus <= kI2cBuses;
}

I2cBusShared& Bus(int bus) {
  return I2cState().buses[bus - 1];
}

I2cChipShared& Chip(I2cChip chip) {
  return I2cState().chips[static_cast<int>(chip)];
}

// The chip answering an address on a bus; false when none does.
bool Route(I2cArea& a, int bus, std::uint8_t address, I2cChip* chip) {
  // The first match in enum order decides. If that chip naks, the search ends instead of trying a
  // later chip at the same address.
  for (int i = 0; i < kI2cChips; ++i) {
    const I2cChipPlace place = PlaceOf(static_cast<I2cChip>(i));
    if (!place.present || place.bus != bus || place.address != address) continue;
    if (a.chips[i].naks != 0) return false;
    *chip = static_cast<I2cChip>(i);
    return true;
  }
  return false;
}

LONG RunPacket(I2cArea& a, int bus, const I2cPacket& p) {
  if (p.direction != I2C_PACKET_WRITE && p.direction != I2C_PACKET_READ) return kI2cPacketInvalid;
  if (p.buffer == nullptr && p.length != 0) return kI2cPacketInvalid;
  I2cChip chip;
  if (!Route(a, bus, p.address & 0x7F, &chip)) return kI2cPacketNak;
  if (p.direction == I2C_PACKET_WRITE) {
    return ChipWrite(a, chip, p.buffer, p.length) ? kI2cPacketDone : kI2cPacketDataNak;
  }
  // ChipRead cannot report a refusal, so the chip is asked first; on a NAK the receive buffer
  // stays as it was.
  if (!ChipAnswersRead(a, chip)) return kI2cPacketNak;
  ChipRead(a, chip, p.buffer, p.length);
  return kI2cPacketDone;
}

// Bytes of the write packets as they went out: a later read packet may
// receive into the same buffer.
using SentBytes = std::uint8_t[kI2cRecordedPackets][kI2cRecordedBytes];

void NoteSent(const I2cPacket* packets, LONG count, SentBytes& sent) {
  for (LONG i = 0; i < count && i < static_cast<LONG>(kI2cRecordedPackets); ++i) {
    const I2cPacket& p = packets[i];
    if (p.buffer != nullptr && p.direction == I2C_PACKET_WRITE) {
      std::memcpy(sent[i], p.buffer, std::min<std::size_t>(p.length, kI2cRecordedBytes));
    }
  }
}

void Record(int bus, const I2cPacket* packets, LONG count, const LONG* results, bool ok,
            const SentBytes& sent) {
  I2cTransaction t;
  std::memset(&t, 0, sizeof t);
  t.pid = sim::os::ProcessId();
  t.bus = static_cast<std::uint8_t>(bus);
  t.ok = ok ? 1 : 0;
  t.packet_count = static_cast<std::uint16_t>(std::min<LONG>(count, 0xFFFF));
  for (LONG i = 0; i < count && i < static_cast<LONG>(kI2cRecordedPackets); ++i) {
    const I2cPacket& p = packets[i];
    I2cPacketRecord& r = t.packets[i];
    r.address = p.address;
    r.direction = p.direction;
    r.length = p.length;
    r.result = results[i];
    const std::size_t n = std::min<std::size_t>(p.length, kI2cRecordedBytes);
    // A write shows its bytes even when it failed or was not reached. A read shows them only after
    // completion, because until then the buffer holds whatever the caller left there.
    if (p.buffer != nullptr && p.direction == I2C_PACKET_WRITE) {
      std::memcpy(r.bytes, sent[i], n);
    } else if (p.buffer != nullptr && results[i] == kI2cPacketDone) {
      std::memcpy(r.bytes, p.buffer, n);
    }
  }
  RecordI2cTransaction(t);
}

}  // namespace

I2cArea& I2cState() {
  static AreaSlot slot;
  auto* a = static_cast<I2cArea*>(SharedArea(slot, "i2c", sizeof(I2cArea)));
  if (__atomic_load_n(&a->ready, __ATOMIC_ACQUIRE) != kReady) {
    LockModels();
    // Another process may have laid the defaults while this one waited for the lock; without this
    // second check its later changes would be wiped. ready is stored last, so whoever sees kReady
    // also sees the defaults.
    if (a->ready != kReady) {
      std::memset(static_cast<void*>(a), 0, sizeof *a);
      LayChipDefaults(*a);
      __atomic_store_n(&a->ready, kReady, __ATOMIC_RELEASE);
    }
    UnlockModels();
  }
  return *a;
}

bool RunI2cTransaction(int bus, I2cPacket* packets, LONG count) {
  if (!ValidBus(bus) || packets == nullptr || count <= 0) return false;
  I2cArea& a = I2cState();
  // The results of the packets that fit the record; the others only reach
  // their own result slots.
  LONG results[kI2cRecordedPackets];
  // With three packets and a NAK on the second, results ends as 0, -1, 1, 1. The caller's slot for
  // the third packet is not written.
  for (LONG& r : results) r = kI2cPacketNotReached;
  LONG failed_at = -1;
  LONG failure = kI2cPacketDone;
  SentBytes sent = {};
  if (Recording()) NoteSent(packets, count, sent);
  LockModels();
  I2cBusShared& b = a.buses[bus - 1];
  if (b.failing_transfers != 0) {
    if (b.failing_transfers != kI2cAlways) --b.failing_transfers;
    failed_at = 0;
    failure = kI2cPacketBusError;
  } else {
    for (LONG i = 0; i < count; ++i) {
      const LONG r = RunPacket(a, bus, packets[i]);
      if (i < static_cast<LONG>(kI2cRecordedPackets)) results[i] = r;
      if (packets[i].result != nullptr) *packets[i].result = r;
      if (r != kI2cPacketDone) {
        failed_at = i;
        failure = r;
        break;
      }
    }
  }
  UnlockModels();
  // RunPacket never returns this code, so it marks a failure injected before any packet ran: the
  // first packet takes the error and the rest stay not reached.
  if (failure == kI2cPacketBusError) {
    results[0] = failure;
    if (packets[0].result != nullptr) *packets[0].result = failure;
  }
  const bool ok = failed_at < 0;
  if (Recording()) Record(bus, packets, count, results, ok, sent);
  return ok;
}

// RunI2cTransaction does not look at the absent, master_fails or frequency_fails flags; they only
// shape what the getters answer.
void SetI2cBusAbsent(int bus, bool absent) {
  if (ValidBus(bus)) Bus(bus).absent = absent ? 1 : 0;
}
bool I2cBusAbsent(int bus) {
  return !ValidBus(bus) || Bus(bus).absent != 0;
}
void SetI2cMasterModeFails(int bus, bool fails) {
  if (ValidBus(bus)) Bus(bus).master_fails = fails ? 1 : 0;
}
bool I2cMasterModeFails(int bus) {
  return ValidBus(bus) && Bus(bus).master_fails != 0;
}
void SetI2cFrequencyFails(int bus, bool fails) {
  if (ValidBus(bus)) Bus(bus).frequency_fails = fails ? 1 : 0;
}
bool I2cFrequencyFails(int bus) {
  return ValidBus(bus) && Bus(bus).frequency_fails != 0;
}
// Replaces the remaining count rather than adding to it; 0 ends the failures. The lock keeps this
// store apart from the decrement in RunI2cTransaction, which uses one count per transfer, not per
// packet.
void FailI2cTransfers(int bus, std::uint32_t count) {
  if (!ValidBus(bus)) return;
  LockModels();
  Bus(bus).failing_transfers = count;
  UnlockModels();
}
void SetI2cChipNaks(I2cChip chip, bool naks) {
  Chip(chip).naks = naks ? 1 : 0;
}

void NoteI2cFrequency(int bus, std::uint32_t frequency) {
  if (ValidBus(bus)) Bus(bus).frequency = frequency;
}
std::uint32_t I2cFrequency(int bus) {
  return ValidBus(bus) ? Bus(bus).frequency : 0;
}

// 'mx6x' modules carry the regulator device in place of the PMIC. A chip
// whose absent fault is on does not answer.
I2cChipPlace PlaceOf(I2cChip chip) {
  const I2cPlaceShared& p = I2cState().places[static_cast<int>(chip)];
  const bool mx6x = Config().variant == kVariantMx6x;
  bool present = true;
  int bus = p.bus;
  if (chip == I2cChip::kPmic) present = !mx6x && !HasFault(kFaultPmicAbsent);
  if (chip == I2cChip::kRegulator) present = mx6x && !HasFault(kFaultRegulatorAbsent);
  if (chip == I2cChip::kTemperature) {
    // A module wired with its sensor on the other bus, or without one.
    if (HasFault(kFaultTempSensorBus2)) bus = 2;
    if (HasFault(kFaultTempSensorAbsent)) present = false;
  }
  return {bus, p.address, present};
}

void SetI2cChipPlace(I2cChip chip, int bus, std::uint8_t address) {
  LockModels();
  I2cState().places[static_cast<int>(chip)] = {static_cast<std::uint8_t>(bus),
                                               static_cast<std::uint8_t>(address & 0x7F)};
  UnlockModels();
}

void SetTouchControllerPlace(int bus, std::uint8_t address) {
  SetI2cChipPlace(I2cChip::kTouch, bus, address);
}

namespace {
// The page counts only for the PMIC's upper half and is cut to 0..3: register 0x90 with page 5 is
// regs[1][0x90], while register 0x20 with page 5 is regs[0][0x20].
std::uint8_t& RegisterAt(I2cChip chip, std::uint8_t reg, std::uint8_t page) {
  const std::uint8_t p = chip == I2cChip::kPmic && reg >= 0x80 ? page & 3 : 0;
  return Chip(chip).regs[p][reg];
}
}  // namespace

std::uint8_t PeekI2cRegister(I2cChip chip, std::uint8_t reg, std::uint8_t page) {
  if (chip == I2cChip::kTemperature) {
    const std::uint16_t v = I2cState().temperature.regs[reg & 3];
    return static_cast<std::uint8_t>(reg == 1 ? v : v >> 8);
  }
  return RegisterAt(chip, reg, page);
}

void PokeI2cRegister(I2cChip chip, std::uint8_t reg, std::uint8_t value, std::uint8_t page) {
  LockModels();
  if (chip == I2cChip::kTemperature) {
    std::uint16_t& v = I2cState().temperature.regs[reg & 3];
    v = reg == 1 ? value : static_cast<std::uint16_t>((v & 0x00FF) | value << 8);
  } else {
    RegisterAt(chip, reg, page) = value;
  }
  UnlockModels();
}

std::uint8_t I2cRegisterPointer(I2cChip chip) {
  return Chip(chip).pointer;
}
std::uint8_t PmicPage() {
  return Chip(I2cChip::kPmic).regs[0][kPmicPageRegister];
}

void SetTemperatureRaw(std::uint16_t raw) {
  LockModels();
  I2cState().temperature.regs[0] = raw;
  UnlockModels();
}
// Keeps nine bits in two's complement, so the range is -256 to 255 half degrees. 50 (25.0 degrees)
// becomes 0x1900 and -1 (-0.5 degrees) becomes 0xFF80; 256 would wrap to -256.
void SetTemperatureHalfDegrees(int half_degrees) {
  SetTemperatureRaw(static_cast<std::uint16_t>((half_degrees & 0x1FF) << 7));
}
std::uint16_t TemperatureRaw() {
  return I2cState().temperature.regs[0];
}

// TouchRead copies from this array at read time, so a report set after the request still reaches
// the next read. The lock keeps a read from mixing two reports.
void SetTouchReport(const std::uint8_t (&report)[kTouchReportBytes]) {
  LockModels();
  std::memcpy(I2cState().touch.report, report, kTouchReportBytes);
  UnlockModels();
}
void SetTouchVersion(const std::uint8_t (&version)[kTouchVersionBytes]) {
  LockModels();
  std::memcpy(I2cState().touch.version, version, kTouchVersionBytes);
  UnlockModels();
}
// Counts only four-byte register writes with a wrong check byte; other malformed requests are
// refused without being counted.
std::uint32_t TouchRejectedWrites() {
  return I2cState().touch.rejected_writes;
}

KESTRA_BOARD_FAULT("temp-sensor-bus2", kFaultTempSensorBus2,
                   "the I2C temperature sensor answers on bus 2 only");
KESTRA_BOARD_FAULT("temp-sensor-absent", kFaultTempSensorAbsent,
                   "no I2C temperature sensor answers on either bus");

}  // namespace sim::board
