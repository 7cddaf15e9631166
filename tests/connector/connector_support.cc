/*
 * Turns short lists of pad steps into the exact register writes they should cause and compares
 * these with what the simulated board recorded. A step names a pin or a slot; Wiring resolves it
 * to a row of the table chosen by the variant, and AltFor finds the ALT number and any
 * select-input write. Build chains the steps on top of the register values the board holds at that
 * moment, so it has to run before the call being tested. The fixture then clears the record, makes
 * the call and reads the record back, filtered by address range.
 */
#include "connector_support.h"

#include <functional>
#include <map>
#include <ostream>

#include "board/memory_map.h"
#include "pads/tables_generated.h"

namespace connector_test {
namespace {

using kestra::pads::InputSelectRow;
using kestra::pads::PadRow;
using kestra::pads::PinRow;

struct TableView {
  const PadRow* rows;
  std::size_t row_count;
  const InputSelectRow* selects;
  std::size_t select_count;
  const PinRow* pins;
  std::size_t pin_count;
};

// Taking the array by reference lets the compiler deduce N; a plain pointer is rejected instead of
// giving a wrong length.
template <class R, std::size_t N>
constexpr std::size_t Count(const R (&)[N]) {
  return N;
}
#define CONNECTOR_TEST_TABLE(name)                                                             \
  TableView {                                                                                  \
    kestra::pads::kRows##name, Count(kestra::pads::kRows##name), kestra::pads::kSelects##name, \
        Count(kestra::pads::kSelects##name), kestra::pads::kPins##name,                        \
        Count(kestra::pads::kPins##name)                                                       \
  }
const TableView kU = CONNECTOR_TEST_TABLE(U);
const TableView kQ = CONNECTOR_TEST_TABLE(Q);
const TableView kX = CONNECTOR_TEST_TABLE(X);

// Any letter other than Q or X selects table U, so the lookup cannot fail.
const TableView& TableOf(char t) {
  return t == 'Q' ? kQ : t == 'X' ? kX : kU;
}

// Later module revisions rewire these pins of DualLite/Solo and Quad/Dual
// modules: two pairs exchange their pads, four pins get other pads.
const std::map<std::uint32_t, std::uint32_t> kRewiredSlots = {
    {24, 68}, {87, 129}, {98, 160}, {201, 180}};
// Values here are pin numbers still to be looked up in the table, while those of kRewiredSlots are
// final slots. Both directions are listed because the lookup goes from key to value only.
const std::map<std::uint32_t, std::uint32_t> kRewiredSwaps = {
    {25, 27}, {27, 25}, {32, 34}, {34, 32}};

// A code with zero in these bits accepts any instance; 0x00420207 carries instance 2.
constexpr std::uint32_t kInstanceMask = 0xFF00;

// Bit 0 is masked off, so low bytes 0x0A and 0x0B both match, as in 0x0026000B.
bool IsGpioClass(std::uint32_t code) {
  return (code & 0xFE) == 0x0A;
}

}  // namespace

std::string BoardName(const ::testing::TestParamInfo<BoardKind>& info) {
  return info.param.name;
}

// rewired_ reads table_, which works because table_ is declared first and so initialized first.
// Table X stays unrewired at any revision.
Wiring::Wiring(std::uint32_t variant, std::uint32_t revision)
    : table_(variant == kMx6q || variant == kMx6d ? 'Q'
             : variant == kMx6x                   ? 'X'
                                                  : 'U'),
      rewired_(table_ != 'X' && revision >= 3) {}

// On a rewired board pin 24 returns slot 68 at once, while pin 25 becomes pin 27 and goes on to
// the table. A pin without a row gives 0, which Slot() takes as no pad.
std::uint32_t Wiring::PinSlot(std::uint32_t pin) const {
  if (rewired_) {
    if (auto it = kRewiredSlots.find(pin); it != kRewiredSlots.end()) return it->second;
    if (auto it = kRewiredSwaps.find(pin); it != kRewiredSwaps.end()) pin = it->second;
  }
  const TableView& t = TableOf(table_);
  for (std::size_t i = 0; i < t.pin_count; ++i) {
    if (t.pins[i].pin == pin) return t.pins[i].slot;
  }
  return 0;
}

PadRegs Wiring::Slot(std::uint32_t slot) const {
  PadRegs p;
  const TableView& t = TableOf(table_);
  for (std::size_t i = 0; slot != 0 && i < t.row_count; ++i) {
    if (t.rows[i].slot != slot) continue;
    p.slot = slot;
    p.mux = t.rows[i].mux;
    p.control = t.rows[i].control;
    for (int a = 0; a < 8; ++a) p.alt[a] = t.rows[i].alt[a];
  }
  return p;
}

// An odd entry in pad.alt is a function code itself; an even, nonzero one refers to a select-input
// row. ALTs are tried in ascending order and the first full match wins. *served equals the
// requested code except for GPIO and the instance fallback, where it is the pad's own entry.
int Wiring::AltFor(const PadRegs& pad, std::uint32_t code, std::uint32_t* isel_reg,
                   std::uint32_t* isel_value, std::uint32_t* served) const {
  *isel_reg = 0;
  *isel_value = 0;
  *served = 0;
  if (pad.slot == 0) return -1;
  if (IsGpioClass(code)) {
    *served = pad.alt[5];
    return 5;
  }
  const TableView& t = TableOf(table_);
  const bool any_instance = (code & kInstanceMask) == 0;
  auto same_outside_instance = [](std::uint32_t a, std::uint32_t b) {
    return (a & ~kInstanceMask) == (b & ~kInstanceMask);
  };
  // Remembered but not returned at once, so that an exact code or a select row at a higher ALT
  // still takes precedence. A later candidate replaces an earlier one.
  int fallback = -1;
  for (int alt = 0; alt < 8; ++alt) {
    const std::uint32_t e = pad.alt[alt];
    if (e == 0) continue;
    if (e & 1) {
      if (e == code) {
        *served = code;
        return alt;
      }
      if (any_instance && same_outside_instance(e, code)) fallback = alt;
      continue;
    }
    // Entry 6 refers to select number 2: 6 >> 1 is 3, less 1.
    const std::uint32_t number = (e >> 1) - 1;
    for (std::size_t i = 0; i < t.select_count; ++i) {
      const InputSelectRow& s = t.selects[i];
      if (s.number != number) continue;
      // A UART's transmit or request-to-send on the pad of its receive
      // record needs no input routing.
      const std::uint32_t kind = code & 0x00FF00FF;
      const bool uart_output = kind == 0x00420007 || kind == 0x00460007;
      // The mask drops the instance and bits 21 and 22, so 0x00220207 and 0x00420207 both reduce
      // to 0x00020007 and count as a pair.
      const bool uart_pair =
          (code & 0xFE) == 0x06 && (s.code & ~0x0060FF00u) == (code & ~0x0060FF00u);
      // The row number has matched but its code does not fit, so the search leaves the rows and
      // moves on to the next ALT.
      if (s.code != code && !(any_instance && same_outside_instance(s.code, code)) && !uart_pair) {
        break;
      }
      if (!uart_output) {
        for (int position = 0; position < 8; ++position) {
          // The index of the slot among the candidates is the value to write: a slot at position 2
          // needs 2. If it is not found, *isel_reg stays 0 and the ALT is still returned.
          if (s.candidates[position] == pad.slot) {
            *isel_reg = s.reg;
            *isel_value = static_cast<std::uint32_t>(position);
          }
          if (*isel_reg != 0) break;
        }
      }
      *served = code;
      return alt;
    }
  }
  if (fallback >= 0) *served = pad.alt[fallback];
  return fallback;
}

std::vector<Expect> Pins(std::initializer_list<std::uint32_t> pins, std::uint32_t control,
                         std::uint32_t code) {
  std::vector<Expect> out;
  for (std::uint32_t p : pins) out.push_back(P(p, control, code));
  return out;
}

std::vector<Expect> operator+(std::vector<Expect> a, const std::vector<Expect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::ostream& operator<<(std::ostream& os, const Write& w) {
  char text[40];
  std::snprintf(text, sizeof text, "[0x%08X <- 0x%08X]", w.reg, w.value);
  return os << text;
}

// Within a step the order is input off, pad control, select input, ALT, input on. The comparison
// is exact, so changing this order changes what the tests demand.
Expected Build(const Wiring& wiring, const std::vector<Expect>& steps) {
  Expected out;
  // Nothing is written to the board here, so values from earlier writes are kept in this map. A
  // mux at 0x15 becomes 0x05 when its input is cleared, and selecting ALT 2 must then start from
  // 0x05 and give 0x02.
  std::map<std::uint32_t, std::uint32_t> mux_state;
  auto mux_value = [&](std::uint32_t reg) {
    auto it = mux_state.find(reg);
    return it != mux_state.end() ? it->second : sim::board::Peek32(reg);
  };
  auto write_mux = [&](std::uint32_t reg, std::uint32_t value) {
    mux_state[reg] = value;
    out.writes.push_back({reg, value});
  };
  for (const Expect& e : steps) {
    const PadRegs pad = e.slot ? wiring.Slot(e.number) : wiring.Pin(e.number);
    // Reset per step, so a last step with no pad or no matching ALT leaves 0 as the result.
    out.result = 0;
    if (pad.slot == 0) continue;
    if (e.input_off_first) write_mux(pad.mux, mux_value(pad.mux) & ~0x10u);
    if (e.control != kNone && pad.control != 0) out.writes.push_back({pad.control, e.control});
    std::uint32_t isel_reg = 0, isel_value = 0, served = 0;
    const int alt = wiring.AltFor(pad, e.code, &isel_reg, &isel_value, &served);
    if (alt >= 0) {
      if (isel_reg != 0) out.writes.push_back({isel_reg, isel_value});
      // The ALT number occupies the low three bits; the others, including input bit 0x10, are
      // carried over.
      write_mux(pad.mux, (mux_value(pad.mux) & ~7u) | static_cast<std::uint32_t>(alt));
      out.result = served;
    }
    if (e.input_on) write_mux(pad.mux, mux_value(pad.mux) | 0x10u);
  }
  return out;
}

std::vector<Write> IomuxcWrites() {
  std::vector<Write> out;
  for (const auto& a : sim::board::RegisterAccesses()) {
    // The subtraction is unsigned: an address below the base wraps to a large number, so one
    // comparison checks both ends of the range.
    if (a.kind == sim::board::AccessKind::kWrite && a.physical - kIomuxc < kIomuxcSize) {
      out.push_back({a.physical, a.value});
    }
  }
  return out;
}

std::vector<Write> GpioWrites() {
  std::vector<Write> out;
  for (const auto& a : sim::board::RegisterAccesses()) {
    if (a.physical - kGpio >= kGpioSize) continue;
    // A compare-exchange stored its value only if the previous content equalled the comparand.
    if (a.kind == sim::board::AccessKind::kWrite ||
        (a.kind == sim::board::AccessKind::kCompareExchange && a.previous == a.comparand)) {
      out.push_back({a.physical, a.value});
    }
  }
  return out;
}

void ConnectorBoard::SetUp() {
  FreshBoard::SetUp();
  // If the library reports another processor, it is shut down and started again for the wanted
  // variant with the same two bases, which DeInitMx6Pad hands out.
  if (GetProcessorSkew() != GetParam().variant) {
    PVOID iomuxc = nullptr, gpio = nullptr;
    DeInitMx6Pad(&iomuxc, &gpio);
    InitMx6Pad(GetParam().variant, iomuxc, gpio, GetModuleVersion());
  }
  wiring_ = std::make_unique<Wiring>(GetParam().variant, GetParam().revision);
  sim::board::ClearRecords();
}

// Expectations are built first because Build reads live registers; after the call they would start
// from already changed values.
void ConnectorBoard::ExpectSteps(const std::vector<Expect>& steps,
                                 const std::function<DWORD()>& call) {
  const Expected expected = Build(wiring(), steps);
  sim::board::ClearRecords();
  const DWORD result = call();
  EXPECT_EQ(IomuxcWrites(), expected.writes);
  EXPECT_EQ(result, expected.result) << std::hex << "result 0x" << result;
}

void ConnectorBoard::ExpectWrites(const std::vector<Expect>& steps,
                                  const std::function<void()>& call) {
  const Expected expected = Build(wiring(), steps);
  sim::board::ClearRecords();
  call();
  EXPECT_EQ(IomuxcWrites(), expected.writes);
}

void ConnectorBoard::ExpectNoWrites(const std::function<void()>& call) {
  sim::board::ClearRecords();
  call();
  EXPECT_EQ(IomuxcWrites(), std::vector<Write>{});
  EXPECT_EQ(GpioWrites(), std::vector<Write>{});
}

void ConnectorBoard::Bases(PVOID* iomuxc, PVOID* gpio) {
  DeInitMx6Pad(iomuxc, gpio);
}

}  // namespace connector_test
