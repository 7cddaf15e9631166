// The module's AC97 codec, at the far end of SSI1's AC97 link: its 16-bit
// registers 0x00 to 0x7E with their power-on values, read-only and status
// bits, and its touch digitiser. The codec comes out of reset when its reset
// line (a GPIO of the processor) has been released high with the link's sync
// and data-out held low; until then it drives no bit clock and the link is
// dead. Either line high at the release puts it into a test mode of the
// chip instead, with no bit clock, until the next reset.
//
// The digitiser works as its control register 2 (0x78) says: bit 15 powers
// its ADC, bit 14 its pen detection, which needs a pull-up (bits 5:0) other
// than 0; with bit 11 set, coordinates (x, y, pressure) are converted only
// while the pen is down. A conversion started with the ADC off, or waiting
// for the pen, stays busy. Read-back bit 15 is the pen-down state that pen
// detection saw at the end of the conversion.
#include <algorithm>
#include <array>
#include <atomic>

#include "board/board.h"
#include "board/codec.h"
#include "board/codec_internal.h"
#include "board/faults.h"
#include "board/gpio_pins.h"

namespace sim::board {
namespace {

KESTRA_BOARD_FAULT("codec-silent", kFaultCodecSilent,
                   "the AC97 codec sends no status and ignores writes (its bit clock runs)");
KESTRA_BOARD_FAULT("codec-readback-wrong", kFaultCodecReadbackWrong,
                   "codec register 0x02 reads back with bit 0 inverted");
KESTRA_BOARD_FAULT("adc-stuck", kFaultConversionStuck,
                   "touch-digitiser conversions never end (the busy bit stays set)");
KESTRA_BOARD_FAULT("adc-jitter", kFaultConversionJitter,
                   "every second digitiser conversion is off by `kestra adc jitter N` (50)");

constexpr std::uint32_t kRegisters = 64;
constexpr std::uint32_t kVariantMx6x = 0x6D783678;  // 'mx6x'
// The processor's lines the codec listens to: its reset line (SODIMM pin
// 205) and the link's sync and data-out (pins 206 and 207).
struct CodecWiring {
  std::uint32_t reset;
  std::uint32_t sync;
  std::uint32_t data_out;
};
constexpr CodecWiring kWiring = {6 * 32 + 16, 5 * 32 + 24,
                                 5 * 32 + 23};  // DualLite/Solo, Quad/Dual
constexpr CodecWiring kWiringSoloX = {5 * 32 + 3, 2 * 32 + 11, 2 * 32 + 15};

const CodecWiring& Wiring() {
  return Config().variant == kVariantMx6x ? kWiringSoloX : kWiring;
}

// The same as a mask of lines per GPIO bank (1 to 7).
using BankMasks = std::array<std::uint32_t, 8>;
constexpr BankMasks MasksOf(const CodecWiring& w) {
  BankMasks masks{};
  for (const std::uint32_t line : {w.reset, w.sync, w.data_out})
    masks[line / 32] |= 1u << (line % 32);
  return masks;
}
constexpr BankMasks kLines = MasksOf(kWiring);
constexpr BankMasks kLinesSoloX = MasksOf(kWiringSoloX);

constexpr std::uint32_t kDefaultJitter = 50;
constexpr std::uint32_t kAdcMax = 0xFFF;

enum class Kind : std::uint8_t {
  kPlain,       // stores its writable bits
  kReset,       // reads its capabilities; any write resets the registers
  kReadOnly,    // writes are ignored
  kPowerDown,   // 0x26: power-down bits, with ready status in bits 3:0
  kPinStatus,   // 0x54: sticky pin status, written 0 to clear
  kDigitiser1,  // 0x76: source select; bit 15 starts a conversion and reads busy
  kDigitiser2,  // 0x78: digitiser power and mode
  kReadBack,    // 0x7A: the last conversion's source and result
};

struct RegisterSpec {
  std::uint8_t index;
  Kind kind;
  std::uint16_t power_on;
  std::uint16_t writable;
};

// Registers the codec has; every other index is reserved and reads 0.
// clang-format off
constexpr RegisterSpec kSpecs[] = {
    {0x00, Kind::kReset,      0x6150, 0x0000},  // reset / capabilities
    {0x02, Kind::kPlain,      0x8000, 0xBF3F},  // speaker volume
    {0x04, Kind::kPlain,      0x8000, 0xBF3F},  // headphone volume
    {0x06, Kind::kPlain,      0x8000, 0x803F},  // mono out volume
    {0x08, Kind::kPlain,      0x0F0F, 0x0F7F},  // DAC tone control
    {0x0A, Kind::kPlain,      0xAAA0, 0xFFFE},  // PC beep
    {0x0C, Kind::kPlain,      0x6808, 0xFF1F},  // phone
    {0x0E, Kind::kPlain,      0x6808, 0xFF7F},  // microphone
    {0x10, Kind::kPlain,      0x8808, 0x9F1F},  // line in
    {0x12, Kind::kPlain,      0x8808, 0x9F1F},  // auxiliary DAC
    {0x14, Kind::kPlain,      0x8808, 0x9F1F},  // side tone
    {0x16, Kind::kPlain,      0x8808, 0x9F1F},  // out 3
    {0x18, Kind::kPlain,      0x8808, 0x9F1F},  // DAC volume
    {0x1A, Kind::kPlain,      0x0000, 0x0707},  // record select
    {0x1C, Kind::kPlain,      0x8000, 0xBF3F},  // record gain
    {0x20, Kind::kPlain,      0x0000, 0x8F80},  // general purpose
    {0x22, Kind::kPlain,      0x0000, 0x000F},  // 3D control
    {0x24, Kind::kPlain,      0x0000, 0xFFFF},  // power management, interrupts
    {0x26, Kind::kPowerDown,  0x000F, 0xFF00},  // power-down control and status
    {0x28, Kind::kReadOnly,   0x0405, 0x0000},  // extended audio identifier
    {0x2A, Kind::kPlain,      0x0410, 0x0031},  // extended audio status and control
    {0x2C, Kind::kPlain,      0xBB80, 0xFFFF},  // DAC rate
    {0x2E, Kind::kPlain,      0xBB80, 0xFFFF},  // auxiliary DAC rate
    {0x32, Kind::kPlain,      0xBB80, 0xFFFF},  // ADC rate
    {0x3A, Kind::kPlain,      0x2000, 0x3FFF},  // S/PDIF control
    {0x4C, Kind::kPlain,      0xFFFE, 0xFFFE},  // GPIO pin configuration
    {0x4E, Kind::kPlain,      0xFFFF, 0xFFFE},  // GPIO polarity
    {0x50, Kind::kPlain,      0x0000, 0xFFFE},  // GPIO sticky
    {0x52, Kind::kPlain,      0x0000, 0xFFFE},  // GPIO wake-up
    {0x54, Kind::kPinStatus,  0x0000, 0xFFFE},  // GPIO pin status
    {0x56, Kind::kPlain,      0xFFFE, 0xFFFE},  // GPIO pin sharing
    {0x58, Kind::kPlain,      0x0008, 0xFFF7},  // additional functions 1 (bit 3 status)
    {0x5A, Kind::kReadOnly,   0x0000, 0x0000},  // vendor reserved
    {0x5C, Kind::kPlain,      0x0000, 0x0FFF},  // additional functions 2
    {0x5E, Kind::kPlain,      0x0000, 0xFFFF},
    {0x60, Kind::kPlain,      0xB032, 0xFFFF},  // ALC control
    {0x62, Kind::kPlain,      0x3E00, 0x3FFF},  // ALC / noise gate (status in bits 15:14)
    {0x64, Kind::kPlain,      0x0000, 0xFFFF},  // auxiliary DAC input
    {0x76, Kind::kDigitiser1, 0x0006, 0x7FFF},  // digitiser control 1
    {0x78, Kind::kDigitiser2, 0x0000, 0xFFFF},  // digitiser control 2
    {0x7A, Kind::kReadBack,   0x0000, 0x0000},  // digitiser read-back
    {0x7C, Kind::kReadOnly,   0x574D, 0x0000},  // vendor identifier 1: 'W' 'M'
    {0x7E, Kind::kReadOnly,   0x4C12, 0x0000},  // vendor identifier 2: 'L', revision 0x12
};
// clang-format on

constexpr std::uint32_t kStart = 0x8000;
constexpr std::uint32_t kReadBackIndex = 0x7A;
constexpr std::uint32_t kControl2Index = 0x78;
// Digitiser control 2.
constexpr std::uint32_t kAdcPower = 0x8000;
constexpr std::uint32_t kPenDetect = 0x4000;
constexpr std::uint32_t kPenDownOnly = 0x0800;
constexpr std::uint32_t kPullUp = 0x003F;
// Read-back: the pen-down bit.
constexpr std::uint32_t kPenDown = 0x8000;
constexpr std::uint32_t kWrongRegister = 0x02;

struct Codec {
  std::uint64_t reset_seen;  // the reset line's rise last taken as a reset
  std::uint32_t test_mode;   // the last reset ended with sync or data-out high
  std::uint32_t regs[kRegisters];
  std::uint32_t converting;
  std::uint32_t source;  // of the conversion under way
  std::uint64_t started_at;
  std::uint64_t conversions;
  std::atomic<std::uint32_t> pressed;
  std::atomic<std::uint32_t> x, y, pressure;
  std::atomic<std::uint32_t> aux[kAuxInputs];
  std::atomic<std::uint32_t> jitter;  // 0: the default
};

Codec& C() {
  static AreaSlot slot;
  return *static_cast<Codec*>(SharedArea(slot, "codec", sizeof(Codec)));
}

const RegisterSpec* SpecOf(std::uint32_t reg) {
  if ((reg & 1) != 0) return nullptr;
  for (const RegisterSpec& s : kSpecs) {
    if (s.index == reg) return &s;
  }
  return nullptr;
}

void PowerOn(Codec& c) {
  for (std::uint32_t& r : c.regs) r = 0;
  for (const RegisterSpec& s : kSpecs) c.regs[s.index / 2] = s.power_on;
  c.converting = 0;
}

struct ModelLock {
  ModelLock() { LockModels(); }
  ~ModelLock() { UnlockModels(); }
};

std::uint32_t Adc(std::uint32_t value) {
  return std::min(value, kAdcMax);
}

// What the digitiser's ADC measures on a source (bits 14:12 of 0x76).
std::uint32_t Measure(const Codec& c, std::uint32_t source) {
  const bool pressed = c.pressed.load() != 0;
  switch (source) {
    case 1:
      return pressed ? Adc(c.x.load()) : 0;
    case 2:
      return pressed ? Adc(c.y.load()) : 0;
    case 3:
      return pressed ? Adc(c.pressure.load()) : 0;
    case 4:
    case 5:
    case 6:
    case 7:
      return Adc(c.aux[source - 4].load());
    default:
      return 0;
  }
}

std::uint32_t Jitter(const Codec& c) {
  const std::uint32_t j = c.jitter.load();
  return j == 0 ? kDefaultJitter : j;
}

// The pen as pen detection sees it: powered, with a pull-up, and pressed.
bool PenDown(const Codec& c) {
  const std::uint32_t control = c.regs[kControl2Index / 2];
  return (control & kPenDetect) != 0 && (control & kPullUp) != 0 && c.pressed.load() != 0;
}

// Ends a conversion whose time has come (a clock that went back counts as
// time come), with the ADC powered and, for coordinates in pen-down mode,
// the pen down.
void UpdateDigitiser(Codec& c, std::uint64_t now) {
  if (c.converting == 0 || HasFault(kFaultConversionStuck)) return;
  if (now >= c.started_at && now - c.started_at < kConversionUs) return;
  const std::uint32_t control = c.regs[kControl2Index / 2];
  if ((control & kAdcPower) == 0) return;
  const bool coordinate = c.source >= 1 && c.source <= 3;
  if (coordinate && (control & kPenDownOnly) != 0 && !PenDown(c)) return;
  std::uint32_t value = Measure(c, c.source);
  if (HasFault(kFaultConversionJitter) && (c.conversions & 1) != 0) {
    value = Adc(value + Jitter(c));
  }
  c.regs[kReadBackIndex / 2] = (PenDown(c) ? kPenDown : 0) | c.source << 12 | value;
  c.converting = 0;
  ++c.conversions;
}

std::uint32_t ReadRegister(Codec& c, std::uint32_t reg, std::uint64_t now) {
  const RegisterSpec* s = SpecOf(reg);
  if (s == nullptr) return 0;
  UpdateDigitiser(c, now);
  std::uint32_t value = c.regs[reg / 2];
  switch (s->kind) {
    case Kind::kPowerDown: {
      // A section reports ready (bits 3:0) while its power-down bit (11:8)
      // is clear.
      value = (value & 0xFF00) | (~value >> 8 & 0xF);
      break;
    }
    case Kind::kDigitiser1:
      value = (value & ~kStart) | (c.converting != 0 ? kStart : 0);
      break;
    default:
      break;
  }
  if (reg == kWrongRegister && HasFault(kFaultCodecReadbackWrong)) value ^= 1;
  return value & 0xFFFF;
}

void WriteRegister(Codec& c, std::uint32_t reg, std::uint32_t value, std::uint64_t now) {
  const RegisterSpec* s = SpecOf(reg);
  if (s == nullptr) return;
  UpdateDigitiser(c, now);
  std::uint32_t& r = c.regs[reg / 2];
  switch (s->kind) {
    case Kind::kReset:
      PowerOn(c);
      return;
    case Kind::kReadOnly:
    case Kind::kReadBack:
      return;
    case Kind::kPinStatus:
      r &= value | ~s->writable;
      return;
    case Kind::kDigitiser1:
      r = value & s->writable;
      if ((value & kStart) != 0) {
        c.converting = 1;
        c.source = value >> 12 & 7;
        c.started_at = now;
      }
      return;
    default:
      r = (r & ~s->writable) | (value & s->writable);
      return;
  }
}

// Whether a line the codec listens to was high at time t, from the times it
// last rose and fell (low from power-on).
bool HighAt(std::uint32_t line, std::uint64_t t) {
  const std::uint64_t rose = LevelChangedAt(line, true);
  const std::uint64_t fell = LevelChangedAt(line, false);
  return rose != 0 && rose <= t && !(fell > rose && fell <= t);
}

// The line is low from power-on (nothing drives it until the processor
// does), so the codec runs from the first rise of the line on while it stays
// high; each new rise is the end of a reset, which brings the chip up only
// with sync and data-out low at that moment.
bool OutOfReset(Codec& c) {
  const CodecWiring& w = Wiring();
  const std::uint64_t fell = LevelChangedAt(w.reset, false);
  const std::uint64_t rose = LevelChangedAt(w.reset, true);
  if (rose == 0 || rose <= fell) return false;
  if (rose != c.reset_seen) {
    PowerOn(c);
    c.reset_seen = rose;
    c.test_mode = HighAt(w.sync, rose) || HighAt(w.data_out, rose) ? 1 : 0;
  }
  return c.test_mode == 0;
}

}  // namespace

std::uint32_t CodecLines(std::uint32_t bank) {
  // Most banks hold none of the codec's lines whatever the module.
  if (bank >= kLines.size() || (kLines[bank] | kLinesSoloX[bank]) == 0) return 0;
  return (Config().variant == kVariantMx6x ? kLinesSoloX : kLines)[bank];
}

bool CodecClockRuns() {
  return OutOfReset(C());
}

void CodecCommandWrite(std::uint32_t reg, std::uint32_t value, std::uint64_t now) {
  WriteRegister(C(), reg, value, now);
}

std::uint32_t CodecCommandRead(std::uint32_t reg, std::uint64_t now) {
  return ReadRegister(C(), reg, now);
}

void PressTouch(std::uint32_t x, std::uint32_t y, std::uint32_t pressure) {
  Codec& c = C();
  c.x = x;
  c.y = y;
  c.pressure = pressure;
  c.pressed = 1;
}

void ReleaseTouch() {
  C().pressed = 0;
}

TouchState Touch() {
  const Codec& c = C();
  return {c.pressed.load() != 0, c.x.load(), c.y.load(), c.pressure.load()};
}

void SetAuxInput(unsigned n, std::uint32_t value) {
  if (n < kAuxInputs) C().aux[n] = value;
}

std::uint32_t AuxInput(unsigned n) {
  return n < kAuxInputs ? C().aux[n].load() : 0;
}

void SetConversionJitter(std::uint32_t amount) {
  C().jitter = amount == 0 ? kDefaultJitter : amount;
}

std::uint32_t ConversionJitter() {
  return Jitter(C());
}

bool CodecRunning() {
  ModelLock lock;
  return OutOfReset(C());
}

std::uint16_t CodecRegister(std::uint32_t reg) {
  ModelLock lock;
  Codec& c = C();
  if (!OutOfReset(c)) return 0;
  return static_cast<std::uint16_t>(ReadRegister(c, reg, NowMicroseconds()));
}

std::uint64_t CodecConversions() {
  ModelLock lock;
  return C().conversions;
}

}  // namespace sim::board
