// The TTL port register (see ttl_port.h).
#include "board/board.h"
#include "board/models.h"
#include "board/ttl_port.h"

namespace sim::board {
namespace {

// The outside drive, kept apart from the register word so that driving a pin never alters the
// latched output.
struct TtlShared {
  std::uint16_t driven_value;
  std::uint16_t driven_mask;
};

TtlShared* State() {
  static AreaSlot slot;
  return static_cast<TtlShared*>(SharedArea(slot, "ttl_port", sizeof(TtlShared)));
}

volatile std::uint16_t* Latch(volatile std::uint32_t* regs) {
  return reinterpret_cast<volatile std::uint16_t*>(regs);
}

// Takes no lock itself; TtlPins holds the models' lock around it. Latch 0x00FF with mask 0x0F0F
// and value 0x0505 gives 0x00F0 | 0x0505 = 0x05F5.
std::uint16_t Pins(volatile std::uint32_t* regs) {
  const TtlShared* s = State();
  return static_cast<std::uint16_t>((*Latch(regs) & ~s->driven_mask) |
                                    (s->driven_value & s->driven_mask));
}

std::uint32_t ReadNarrow(const Block&, std::uint32_t offset, unsigned width,
                         volatile std::uint32_t* regs) {
  const std::uint16_t pins = Pins(regs);
  if (offset >= 2) return 0;  // nothing else answers in the port's page
  // Pins 0x05F5 read as 0xF5 at offset 0 and 0x05 at offset 1.
  if (width == 8) return offset == 0 ? pins & 0xFF : pins >> 8;
  return pins;
}

void WriteNarrow(const Block&, std::uint32_t offset, unsigned width, std::uint32_t value,
                 volatile std::uint32_t* regs) {
  if (offset >= 2) return;
  // Byte writes merge with the latch, not the pin levels, or driven levels would turn into
  // outputs. Latch 0x1234 with 0xAB written at offset 1 becomes 0xAB34.
  volatile std::uint16_t* latch = Latch(regs);
  if (width == 16) {
    *latch = static_cast<std::uint16_t>(value);
  } else if (offset == 0) {
    *latch = static_cast<std::uint16_t>((*latch & 0xFF00) | (value & 0xFF));
  } else {
    *latch = static_cast<std::uint16_t>((*latch & 0x00FF) | (value & 0xFF) << 8);
  }
}

// Drops the outside drive as well as the outputs, so every pin then reads 0.
void Reset(const Block&, volatile std::uint32_t* regs) {
  *Latch(regs) = 0;
  *State() = TtlShared{};
}

volatile std::uint32_t* Regs() {
  return static_cast<volatile std::uint32_t*>(PhysicalToVirtual(kTtlPortPhysical, 4));
}

}  // namespace

const RegisterModel kTtlPortModel = {Reset, nullptr, nullptr, ReadNarrow, WriteNarrow};

// Replaces the whole earlier drive: pins outside the new mask follow their outputs again, and mask
// 0 releases all.
void DriveTtlPins(std::uint16_t value, std::uint16_t mask) {
  LockModels();
  *State() = TtlShared{static_cast<std::uint16_t>(value & mask), mask};
  UnlockModels();
}

TtlDrive TtlDriven() {
  LockModels();
  // Copied under the lock so that value and mask belong to the same drive.
  const TtlShared s = *State();
  UnlockModels();
  return {s.driven_value, s.driven_mask};
}

std::uint16_t TtlOutputs() {
  return *Latch(Regs());
}

std::uint16_t TtlPins() {
  LockModels();
  const std::uint16_t pins = Pins(Regs());
  UnlockModels();
  return pins;
}

}  // namespace sim::board
