// The recipe check: every step of every connector recipe, on every built-in
// table and on both sides of the revision rewiring, is held against the pad
// its target names. A step whose target has no pad, whose pad carries no
// function for the code, or whose pad is not among the candidates of the
// select-input register the function needs, is a gap: PadSetFunction would
// return 0 or leave the input unrouted without a word. The gaps the board
// wiring makes on purpose are listed in kExpectedGaps; any other gap stops
// the build (recipe_check.cpp) and is listed by the connector tests.
#pragma once

#include "connector/bus_recipes.h"
#include "connector/display_recipes.h"
#include "connector/sdmmc_recipes.h"
#include "connector/serial_recipes.h"
#include "connector/spi_i2c_usb_recipes.h"
#include "connector/startup_recipes.h"
#include "pads/tables_generated.h"

namespace kestra::connector::check {

using pads::InputSelectRow;
using pads::PadRow;
using pads::PinRow;

// One table as the database is built from it, before or after the rewiring
// of later module revisions.
struct Board {
  char table;  // 'U', 'Q' or 'X'
  bool rewired;
  const PadRow* rows;
  std::size_t row_count;
  const InputSelectRow* selects;
  std::size_t select_count;
  const PinRow* pins;
  std::size_t pin_count;
  constexpr bool TableX() const { return table == 'X'; }
};

template <class R, std::size_t N>
constexpr std::size_t Count(const R (&)[N]) {
  return N;
}

#define KESTRA_CHECK_BOARD(name, rewired)                                                   \
  Board {                                                                                   \
    (#name)[0], rewired, pads::kRows##name, Count(pads::kRows##name), pads::kSelects##name, \
        Count(pads::kSelects##name), pads::kPins##name, Count(pads::kPins##name)            \
  }
inline constexpr Board kBoards[] = {
    KESTRA_CHECK_BOARD(U, false), KESTRA_CHECK_BOARD(U, true),  KESTRA_CHECK_BOARD(Q, false),
    KESTRA_CHECK_BOARD(Q, true),  KESTRA_CHECK_BOARD(X, false),
};
#undef KESTRA_CHECK_BOARD

// The pin rewiring of later revisions (tables U and Q), as the database
// applies it: two pairs of pins exchange their pads, four pins get new ones.
struct PinSwap {
  WORD a, b;
};
inline constexpr PinSwap kRewiredSwaps[] = {{25, 27}, {32, 34}};
inline constexpr PinRow kRewiredPins[] = {{24, 68}, {87, 129}, {98, 160}, {201, 180}};

constexpr WORD PinSlotUnwired(const Board& b, WORD pin) {
  for (std::size_t i = 0; i < b.pin_count; ++i) {
    if (b.pins[i].pin == pin) return b.pins[i].slot;
  }
  return 0;
}

constexpr WORD PinSlot(const Board& b, WORD pin) {
  if (b.rewired) {
    for (const PinRow& p : kRewiredPins) {
      if (p.pin == pin) return p.slot;
    }
    for (const PinSwap& s : kRewiredSwaps) {
      if (s.a == pin) return PinSlotUnwired(b, s.b);
      if (s.b == pin) return PinSlotUnwired(b, s.a);
    }
  }
  return PinSlotUnwired(b, pin);
}

constexpr WORD TargetSlot(const Board& b, WORD target) {
  return IsSlotTarget(target) ? TargetNumber(target) : PinSlot(b, TargetNumber(target));
}

// Positions in the board's lists, kNotFound when absent. (Positions, not
// pointers: the sanitizer build cannot compare pointers in constant
// expressions.)
constexpr std::size_t kNotFound = ~std::size_t{0};

constexpr std::size_t FindRow(const Board& b, WORD slot) {
  for (std::size_t i = 0; slot != 0 && i < b.row_count; ++i) {
    if (b.rows[i].slot == slot) return i;
  }
  return kNotFound;
}

constexpr std::size_t FindSelect(const Board& b, DWORD number) {
  for (std::size_t i = 0; i < b.select_count; ++i) {
    if (b.selects[i].number == number) return i;
  }
  return kNotFound;
}

// kOtherInstance: the pad would select a function of another port (a UART
// output matches the receive record of any UART).
enum class GapKind : BYTE { kNone, kNoPad, kNotServed, kNotRouted, kOtherInstance };

// The pad operations' choice of a function, without the registers: an exact
// entry, a select-input record that matches (a UART output on its input's
// slot needs no routing; any other input needs the pad among the record's
// candidates), or, for a request without instance, an entry of some instance.
constexpr bool EqualOutsideInstance(DWORD a, DWORD b) {
  return (a & ~pads::kInstanceMask) == (b & ~pads::kInstanceMask);
}
constexpr bool SelectMatches(DWORD isel_code, DWORD code) {
  if (isel_code == code) return true;
  if (pads::CodeInstance(code) == 0 && EqualOutsideInstance(isel_code, code)) return true;
  constexpr DWORD kIgnored = pads::kInstanceMask | pads::kInputBit | pads::kOutputBit;
  return (code & 0xFE) == (pads::kClassUart & 0xFE) &&
         (isel_code & ~kIgnored) == (code & ~kIgnored);
}
constexpr bool IsUartOutputOnInputSlot(DWORD code) {
  const DWORD kind = code & 0x00FF00FF;
  return kind == 0x00460007 || kind == 0x00420007;
}

constexpr GapKind Serve(const Board& b, WORD slot, DWORD code) {
  const std::size_t row = FindRow(b, slot);
  if (row == kNotFound) return GapKind::kNoPad;
  if (pads::IsGpioClass(code)) return GapKind::kNone;  // every pad has its GPIO at ALT5
  bool fallback = false;
  for (DWORD entry : b.rows[row].alt) {
    if (entry == 0) continue;
    if (pads::IsSignalCode(entry)) {
      if (entry == code) return GapKind::kNone;
      if (pads::CodeInstance(code) == 0 && EqualOutsideInstance(entry, code)) fallback = true;
      continue;
    }
    const std::size_t found = FindSelect(b, pads::InputSelectNumber(entry));
    if (found == kNotFound) continue;
    const InputSelectRow& isel = b.selects[found];
    if (!SelectMatches(isel.code, code)) continue;
    if (pads::CodeInstance(code) != 0 &&
        pads::CodeInstance(isel.code) != pads::CodeInstance(code)) {
      return GapKind::kOtherInstance;
    }
    if (IsUartOutputOnInputSlot(code)) return GapKind::kNone;
    for (WORD candidate : isel.candidates) {
      if (candidate == slot) return GapKind::kNone;
    }
    return GapKind::kNotRouted;
  }
  return fallback ? GapKind::kNone : GapKind::kNotServed;
}

// One step of one recipe as it would run on a board.
struct Demand {
  const char* recipe;
  std::size_t step;
  WORD target;
  WORD slot;
  DWORD code;
};

struct Gap {
  Demand demand;
  char table;
  bool rewired;
  GapKind kind;
};

// Every step the recipes would carry out on board b, in recipe order. The
// visitor gets a Demand.
template <class Visit>
constexpr void ForEachDemand(const Board& b, Visit&& visit) {
  const bool x = b.TableX();
  auto steps = [&](const char* name, const Step* list, std::size_t n, DWORD instance) {
    for (std::size_t i = 0; i < n; ++i) {
      const Step& s = list[i];
      if ((s.flags & kTablesQU) != 0 && x) continue;
      if ((s.flags & kTableX) != 0 && !x) continue;
      DWORD code = s.code;
      if ((s.flags & kPortInstance) != 0) code |= instance << 8;
      visit(Demand{name, i, s.target, TargetSlot(b, s.target), code});
    }
  };
  auto ex = [&](const char* name, const ExLine* lines, std::size_t n, DWORD instance) {
    for (std::size_t i = 0; i < n; ++i) {
      const ExLine& l = lines[i];
      const WORD slot = TargetSlot(b, l.line.target);
      if (l.divert_slot != 0 && slot == l.divert_slot) {
        visit(Demand{name, i, Slot(l.divert_slot), l.divert_slot, l.divert_code});
        continue;
      }
      steps(name, &l.line, 1, instance);
    }
  };
#define KESTRA_RECIPE(list, instance) steps(#list, list, Count(list), instance)
  KESTRA_RECIPE(kCom1On, UartInstance(1, x));
  KESTRA_RECIPE(kCom1Release, 0);
  ex("kCom1Ex", kCom1Ex, Count(kCom1Ex), UartInstance(1, x));
  KESTRA_RECIPE(kCom2On, UartInstance(2, x));
  KESTRA_RECIPE(kCom2DriveLow, 0);
  KESTRA_RECIPE(kCom2Release, 0);
  ex("kCom2Ex", kCom2Ex, Count(kCom2Ex), UartInstance(2, x));
  KESTRA_RECIPE(kCom3On, UartInstance(3, x));
  KESTRA_RECIPE(kCom3Release, 0);
  ex("kCom3Ex", kCom3Ex, Count(kCom3Ex), UartInstance(3, x));
  if (UartInstance(4, x) != 0) {
    KESTRA_RECIPE(kCom4On, UartInstance(4, x));
    KESTRA_RECIPE(kCom4Release, 0);
  }
  KESTRA_RECIPE(kCan1On, 0);
  KESTRA_RECIPE(kCan1Release, 0);
  KESTRA_RECIPE(kCan2On, 0);
  KESTRA_RECIPE(kCan2Release, 0);
  KESTRA_RECIPE(kSdConnector, 0);
  KESTRA_RECIPE(kSdSecond, 0);
  KESTRA_RECIPE(kSd8Bit, 0);
  KESTRA_RECIPE(kBusAddressLines, 0);
  KESTRA_RECIPE(kBusDataLines, 0);
  KESTRA_RECIPE(kBusControlLines, 0);
  KESTRA_RECIPE(kDisplayControlLines, 0);
  KESTRA_RECIPE(kDisplayData0To15, 0);
  KESTRA_RECIPE(kDisplayData16To17, 0);
  KESTRA_RECIPE(kDisplayData18To23, 0);
  KESTRA_RECIPE(kCameraLines, 0);
  for (const SpiPort& spi : kSpiPorts) {
    // Port 1 on its first pins exists only where pin 88 is its pad.
    if (spi.port == 1 && (x || PinSlot(b, kSpi1Pin) != kSpi1PinSlot)) continue;
    steps("kSpiPorts.signals", spi.signals, spi.signal_count, 0);
    steps("kSpiPorts.chip_selects", spi.chip_selects, 4, 0);
  }
  steps("kI2c2Pins[0]", kI2c2Pins[0], 2, 0);
  steps("kI2c2Pins[1]", kI2c2Pins[1], 2, 0);
  steps("kUsbOtgPin", &kUsbOtgPin, 1, 0);
  const DWORD audio = x ? kAudioPortX : kAudioPortQU;
  KESTRA_RECIPE(kStartupFirst, audio);
  KESTRA_RECIPE(kStartupSecond, audio);
  KESTRA_RECIPE(kStartupThird, audio);
  KESTRA_RECIPE(kStartupLast, audio);
#undef KESTRA_RECIPE
  for (std::size_t i = 0; i < Count(kRgmiiPads); ++i) {
    const WORD slot = x ? kRgmiiPads[i].slot_x : kRgmiiPads[i].slot_qu;
    if (slot != 0) visit(Demand{"kRgmiiPads", i, Slot(slot), slot, kRgmiiPads[i].code});
  }
}

// The gaps the module's wiring makes: on these tables the recipe's target
// has no pad, or its pad carries no such function. A gap is explained when
// its table, recipe (by name prefix), target and kind are listed here.
constexpr std::size_t kMaxExpectedTargets = 18;
struct ExpectedGap {
  const char* tables;  // the tables it occurs on, e.g. "X"
  const char* recipe;  // recipe name, or the start of several recipes' names
  GapKind kind;
  WORD targets[kMaxExpectedTargets];  // 0 ends the list
  const char* why;
};
inline constexpr ExpectedGap kExpectedGaps[] = {
    // Pins without a pad in the SoloX pin map.
    {"X", "kCom1", GapKind::kNoPad, {Pin(37)}, "pin 37 has no pad on SoloX modules"},
    {"X",
     "kStartupFirst",
     GapKind::kNoPad,
     {Pin(201), Pin(203), Pin(204)},
     "pins 201, 203 and 204 have no pad on SoloX modules"},
    {"X",
     "kBusAddressLines",
     GapKind::kNoPad,
     {Pin(110), Pin(112), Pin(114), Pin(116), Pin(118), Pin(120), Pin(122), Pin(124), Pin(188),
      Pin(186), Pin(184), Pin(146), Pin(144), Pin(142), Pin(140), Pin(138), Pin(136), Pin(134)},
     "address lines 8 to 25 have no pad on SoloX modules"},
    {"X",
     "kBusControlLines",
     GapKind::kNoPad,
     {Pin(208), Pin(130), Pin(132)},
     "bus control lines 3, 6 and 7 have no pad on SoloX modules"},
    {"X",
     "kSpiPorts",
     GapKind::kNoPad,
     {Pin(134), Pin(132)},
     "pins 132 and 134 have no pad on SoloX modules"},
    {"X", "kI2c2Pins[1]", GapKind::kNoPad, {Pin(130)}, "pin 130 has no pad on SoloX modules"},
    // Pads of SoloX modules that carry other functions than the recipe's.
    {"X",
     "kCom3Ex",
     GapKind::kNotServed,
     {Pin(65), Pin(63)},
     "on SoloX modules pins 63 and 65 carry UART6, not the handshake lines of COM3's UART2"},
    {"X",
     "kCameraLines",
     GapKind::kNotServed,
     {Pin(88), Pin(49), Pin(53), Pin(57), Pin(61), Pin(63), Pin(65), Pin(67), Pin(71)},
     "the SoloX camera port has its data lines 2 to 9 on these pads, and pin 88 no clock output"},
    {"X",
     "kSpiPorts",
     GapKind::kNotServed,
     {Pin(96), Pin(91), Pin(94), Pin(93), Pin(104), Pin(165), Pin(167), Pin(159), Pin(161),
      Pin(173), Pin(157), Pin(170), Pin(172), Pin(180), Pin(178), Pin(155)},
     "SoloX modules carry SPI ports 2 and 4 and the second pins of port 1 on none of these pins"},
    {"X",
     "kI2c2Pins[1]",
     GapKind::kNotServed,
     {Pin(149)},
     "the SoloX pad of pin 149 carries no I2C data line"},
};

constexpr bool Contains(const char* text, char c) {
  for (; *text != 0; ++text) {
    if (*text == c) return true;
  }
  return false;
}

constexpr bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The position of the gap's explanation in kExpectedGaps, kNotFound if none.
constexpr std::size_t ExplanationOf(const Gap& gap) {
  for (std::size_t i = 0; i < Count(kExpectedGaps); ++i) {
    const ExpectedGap& e = kExpectedGaps[i];
    if (!Contains(e.tables, gap.table) || e.kind != gap.kind) continue;
    if (!StartsWith(gap.demand.recipe, e.recipe)) continue;
    for (WORD target : e.targets) {
      if (target == 0) break;
      if (target == gap.demand.target) return i;
    }
  }
  return kNotFound;
}

// Every gap on every board, in board and recipe order.
template <class Visit>
constexpr void ForEachGap(Visit&& visit) {
  for (const Board& b : kBoards) {
    ForEachDemand(b, [&](const Demand& d) {
      const GapKind kind = Serve(b, d.slot, d.code);
      if (kind != GapKind::kNone) visit(Gap{d, b.table, b.rewired, kind});
    });
  }
}

constexpr std::size_t UnexplainedGapCount() {
  std::size_t n = 0;
  ForEachGap([&](const Gap& g) {
    if (ExplanationOf(g) == kNotFound) ++n;
  });
  return n;
}

}  // namespace kestra::connector::check
