#include "pads/pad_ops.h"

#include "pads/atomic_bits.h"
#include "pads/pad_database.h"
#include "platform/registers.h"

namespace kestra::pads {
namespace {

constexpr DWORD kModeMask = 0x7;
constexpr DWORD kSoftwareInputOn = 0x10;

// GPIO bank registers.
constexpr DWORD kDr = 0x00;
constexpr DWORD kGdir = 0x04;
constexpr DWORD kIcr1 = 0x0C;
constexpr DWORD kIcr2 = 0x10;
constexpr DWORD kImr = 0x14;
constexpr DWORD kIsr = 0x18;
constexpr DWORD kEdgeSel = 0x1C;

// A pad-multiplexer write reaches the device before the caller goes on: the
// register is read back and the value discarded.
void IomuxcWrite(volatile DWORD* reg, DWORD value) {
  RegWrite32(reg, value);
  (void)RegRead32(reg);
}

void SelectAlt(volatile DWORD* mux, DWORD alt) {
  IomuxcWrite(mux, (RegRead32(mux) & ~kModeMask) | alt);
}

// A pad's GPIO line: its bank's registers (found once), its bit and mask.
struct GpioLine {
  volatile DWORD* bank = nullptr;
  DWORD mask = 0;
  DWORD bit = 0;
  explicit operator bool() const { return mask != 0; }
  volatile DWORD* Reg(DWORD offset) const { return bank + offset / sizeof(DWORD); }
};

GpioLine LineOf(const PadDescriptor& pad) {
  const DWORD n = GpioNumberOf(pad);
  GpioLine line;
  if (n == 0) return line;
  line.bank = GpioBankRegister((n >> 5) & 7, kDr);
  if (line.bank == nullptr) return line;
  line.bit = n & 31;
  line.mask = DWORD{1} << line.bit;
  return line;
}

constexpr bool EqualOutsideInstance(DWORD a, DWORD b) {
  return (a & ~kInstanceMask) == (b & ~kInstanceMask);
}

constexpr bool IsUartOutputOnInputSlot(DWORD code) {
  const DWORD kind = code & 0x00FF00FF;
  return kind == 0x00460007 || kind == 0x00420007;
}

}  // namespace

DWORD PadSetFunction(const PadDescriptor& pad, DWORD code) {
  volatile DWORD* mux = IomuxcRegister(pad.mux);
  if (pad.mux == 0 || mux == nullptr) return 0;

  if (IsGpioClass(code)) {
    // Direction and level first, so the pad never drives a stale level.
    if (code == kGpioInput) GpioWrite(pad, kGpioMakeInput);
    if (code == kGpioOutputLow) GpioWrite(pad, 0);
    if (code == kGpioOutputHigh) GpioWrite(pad, 1);
    SelectAlt(mux, kGpioAlt);
    return pad.alt[kGpioAlt];
  }

  // A request with instance 0 accepts the same signal of another instance, but only once the scan
  // has found no exact or select-input match. The last such alternative is kept, and its own code
  // is returned, which tells the caller the instance it got.
  bool have_fallback = false;
  DWORD fallback = 0;
  for (DWORD alt = 0; alt < kAltCount; ++alt) {
    const DWORD entry = pad.alt[alt];
    if (entry == 0) continue;
    if (IsSignalCode(entry)) {
      if (entry == code) {
        SelectAlt(mux, alt);
        return code;
      }
      if (CodeInstance(code) == 0 && EqualOutsideInstance(entry, code)) {
        have_fallback = true;
        fallback = alt;
      }
      continue;
    }
    const InputSelect* isel = InputSelectOf(pad, entry);
    if (isel == nullptr || InputSelectMatches(*isel, code) == 0) continue;
    const DWORD value = RegRead32(mux);
    // A UART output on the slot of the UART's input needs no input routing.
    if (!IsUartOutputOnInputSlot(code)) InputSelectApply(*isel, pad);
    IomuxcWrite(mux, (value & ~kModeMask) | alt);
    return code;
  }
  if (!have_fallback) return 0;
  SelectAlt(mux, fallback);
  return pad.alt[fallback];
}

// Writing 0 also returns 0, so the result cannot tell that case from a pad without a control
// register.
DWORD PadSetControl(const PadDescriptor& pad, DWORD value) {
  volatile DWORD* reg = IomuxcRegister(pad.control);
  if (pad.control == 0 || reg == nullptr) return 0;
  IomuxcWrite(reg, value);
  return value;
}

void PadSetInputOverride(const PadDescriptor& pad, DWORD on) {
  volatile DWORD* mux = IomuxcRegister(pad.mux);
  if (pad.mux == 0 || mux == nullptr) return;
  const DWORD value = RegRead32(mux);
  IomuxcWrite(mux, on != 0 ? value | kSoftwareInputOn : value & ~kSoftwareInputOn);
}

// Answers with the requested code, not the record's, so an instance of 0 is not resolved here.
DWORD InputSelectMatches(const InputSelect& isel, DWORD code) {
  if (isel.code == code) return code;
  if (CodeInstance(code) == 0 && EqualOutsideInstance(isel.code, code)) return code;
  // A UART's output request matches the record of the same signal's input,
  // of any instance.
  constexpr DWORD kIgnored = kInstanceMask | kInputBit | kOutputBit;
  if ((code & 0xFE) == (kClassUart & 0xFE) && (isel.code & ~kIgnored) == (code & ~kIgnored)) {
    return code;
  }
  return 0;
}

// The value written is the pad's position among the candidates: a slot found in the third place
// writes 2. Slot 0 is turned away first because it stands for no owned pad and must not match a
// candidate of 0.
const PadDescriptor* InputSelectApply(const InputSelect& isel, const PadDescriptor& pad) {
  const DWORD slot = SlotOf(pad);
  if (slot == 0) return nullptr;
  for (DWORD position = 0; position < kAltCount; ++position) {
    if (isel.candidates[position] != slot) continue;
    volatile DWORD* reg = IomuxcRegister(isel.reg);
    if (reg != nullptr) IomuxcWrite(reg, position);
    return &pad;
  }
  return nullptr;
}

void GpioWrite(const PadDescriptor& pad, DWORD value) {
  const GpioLine line = LineOf(pad);
  if (!line) return;
  const RegisterBlockHold bank(line.Reg(kDr));
  if (value == kGpioMakeInput) {
    AtomicClearBits(line.Reg(kGdir), line.mask);
    return;
  }
  AtomicSetBits(line.Reg(kGdir), line.mask);
  if (value != 0) {
    AtomicSetBits(line.Reg(kDr), line.mask);
  } else {
    AtomicClearBits(line.Reg(kDr), line.mask);
  }
}

DWORD GpioRead(const PadDescriptor& pad) {
  const GpioLine line = LineOf(pad);
  if (!line) return 0;
  return (RegRead32(line.Reg(kDr)) & line.mask) != 0 ? 1 : 0;
}

void GpioConfigureInterrupt(const PadDescriptor& pad, DWORD mode) {
  // Modes above "both edges" leave the line alone: they have no ICR encoding
  // and would spill into the neighbouring lines' fields.
  if (mode >= kInterruptUnchanged) return;
  const GpioLine line = LineOf(pad);
  if (!line) return;
  if (mode == kInterruptBothEdges) {
    // Writing 1 clears a status bit, so the mask is written alone; a read-modify-write would also
    // clear other lines' pending interrupts.
    RegWrite32(line.Reg(kIsr), line.mask);
    AtomicSetBits(line.Reg(kEdgeSel), line.mask);
    AtomicSetBits(line.Reg(kImr), line.mask);
    return;
  }
  // While a line's edge-select bit is set the hardware ignores its ICR field, so the bit must be
  // cleared for mode to take effect.
  AtomicClearBits(line.Reg(kEdgeSel), line.mask);
  RegWrite32(line.Reg(kIsr), line.mask);
  // Each ICR holds 16 lines at two bits each: bit 21 lands in ICR2 at shift 10, where mode 2
  // becomes 0x800.
  const DWORD shift = 2 * (line.bit % 16);
  AtomicModifyBits(line.Reg(line.bit < 16 ? kIcr1 : kIcr2), DWORD{3} << shift, mode << shift);
  AtomicSetBits(line.Reg(kImr), line.mask);
}

void GpioClearInterrupt(const PadDescriptor& pad) {
  const GpioLine line = LineOf(pad);
  if (!line) return;
  RegWrite32(line.Reg(kIsr), line.mask);
}

}  // namespace kestra::pads
