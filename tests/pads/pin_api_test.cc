// The SODIMM pin, GPIO-number and module-signal exports as a caller uses
// them, checked against the GPIO and pad registers they reach.
#include <algorithm>
#include <map>
#include <tuple>

#include "board/gpio_pins.h"
#include "board/memory_map.h"
#include "pads_support.h"

namespace pads_test {
namespace {

using sim::board::AccessKind;
using sim::board::Peek32;
using sim::board::Poke32;

// Pin 19 is GPIO 4/7 (135) on DualLite/Solo, mux 0x020E0258.
constexpr std::uint32_t kPin19Mux = 0x020E0258;
constexpr std::uint32_t kBank = 4, kBit = 7;

class PinApiTest : public PadBoard {
 protected:
  bool Bit(std::uint32_t reg) { return (Peek32(GpioReg(kBank, reg)) >> kBit & 1) != 0; }
  // The pad-control register of a pin: where a marker write lands.
  std::uint32_t ControlOf(std::uint32_t pin) {
    // This clears the record and leaves the marker in the pad control, so tests call it first and
    // clear the record again before they count writes.
    sim::board::ClearRecords();
    SPinGpioSetPad(pin, 0x1234);
    // The first write after the clear is taken as the pad-control register; 0 means that nothing
    // was written.
    for (const auto& a : Accesses()) {
      if (a.kind == AccessKind::kWrite) return a.physical;
    }
    return 0;
  }
};

TEST_F(PinApiTest, NumbersIgnoreTheInversionFlagAndHigherBits) {
  // Only the low byte names the pin: 0x113, 0x213 and 0xFFFF0013 all end in 0x13, which is 19, and
  // GPIO 4/7 is 4 * 32 + 7 = 135.
  for (DWORD arg : {19u, 0x113u, 0x213u, 0xFFFF0013u}) {
    EXPECT_EQ(SPinGpio(arg), 135u) << arg;
    EXPECT_EQ(SPinValid(arg), 1u) << arg;
  }
  EXPECT_TRUE(Accesses().empty());
}

struct LevelCase {
  DWORD arg;
  DWORD value;
  bool output_high;  // the latch after SPinGpioSet
  DWORD read;        // SPinGpioGet afterwards
};

class LevelTest : public PinApiTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, SetDrivesAnOutputAndGetReadsIt) {
  const LevelCase& c = GetParam();
  SPinGpioSet(c.arg, c.value);
  EXPECT_TRUE(Bit(kGdir));
  EXPECT_EQ(Bit(kDr), c.output_high);
  // The value read is the logical level, not the latch: with 0x113, setting 0 leaves the latch
  // high, and the read inverts it back to 0.
  EXPECT_EQ(SPinGpioGet(c.arg), c.read);
  // The GPIO-number call takes the same inversion flag in bit 8, so it is carried over from the
  // pin argument and both calls must agree.
  EXPECT_EQ(GPIO_Get_Pin(0, 135 | (c.arg & 0x100)), c.read);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(LevelCase{19, 1, true, 1}, LevelCase{19, 0, false, 0},
                                           LevelCase{19, 7, true, 1}, LevelCase{0x113, 0, true, 0},
                                           LevelCase{0x113, 1, false, 1},
                                           // Inverted, "make input" becomes a low output.
                                           LevelCase{0x113, 0xFFFFFFFF, false, 1}));

TEST_F(PinApiTest, SetWithMakeInputValueReleasesTheLine) {
  // The line first becomes a high output, so that both the cleared direction bit and the unchanged
  // latch can be told from the reset state.
  SPinGpioSet(19, 1);
  SPinGpioSet(19, 0xFFFFFFFF);
  EXPECT_FALSE(Bit(kGdir));
  EXPECT_TRUE(Bit(kDr)) << "the latch keeps its level";
}

TEST_F(PinApiTest, InputInitialisationWritesTheCallersPadControl) {
  const std::uint32_t control = ControlOf(19);
  ASSERT_NE(control, 0u);
  SPinGpioSet(19, 1);
  // Drops the marker write made by ControlOf and the accesses of SPinGpioSet; otherwise the check
  // for no pad-control write would fail.
  sim::board::ClearRecords();
  // For an input the third argument is the pad control, and 0xFFFFFFFF means leave that register
  // alone; the pad still goes to ALT5 and the line still becomes an input.
  EXPECT_EQ(SPinGpioInit(19, 0, 0xFFFFFFFF), 135u);
  EXPECT_TRUE(WritesTo(control).empty());
  EXPECT_FALSE(Bit(kGdir));
  EXPECT_EQ(Peek32(kPin19Mux) & 7, 5u);
  EXPECT_EQ(SPinGpioInit(19, 0, 0x1B0B0), 135u);
  EXPECT_EQ(WritesTo(control), std::vector<std::uint32_t>{0x1B0B0});
}

TEST_F(PinApiTest, OutputInitialisationHonoursTheInversionFlag) {
  const std::uint32_t control = ControlOf(19);
  struct {
    DWORD arg, value;
    bool high;
  } cases[] = {{19, 1, true}, {19, 0, false}, {0x113, 1, false}, {0x113, 0, true}};
  for (const auto& c : cases) {
    // Takes the pad off ALT5 before each case, so that the check at the end proves this call
    // selected it and not the previous one.
    Poke32(kPin19Mux, 0);
    sim::board::ClearRecords();
    EXPECT_EQ(SPinGpioInit(c.arg, 1, c.value), 135u);
    // For an output the third argument is the level, so the pad control gets the fixed 0xB0
    // whichever level is asked for.
    EXPECT_EQ(WritesTo(control), std::vector<std::uint32_t>{0xB0});
    EXPECT_TRUE(Bit(kGdir));
    EXPECT_EQ(Bit(kDr), c.high) << c.arg << " " << c.value;
    EXPECT_EQ(Peek32(kPin19Mux) & 7, 5u);
  }
}

TEST_F(PinApiTest, Pin106IsMadeFromThreePads) {
  // Pins 208, 136 and 134: GPIO 2/24, 5/4 and 5/2.
  for (DWORD value : {1u, 0u}) {
    // The result is the GPIO number of pin 134 alone, 5 * 32 + 2 = 162, though three lines are
    // driven. GPIO 2/24 stays low for both values, while 5/4 and 5/2 carry the inverse of the
    // value.
    EXPECT_EQ(SPinGpioInit(106, 1, value), 162u);
    EXPECT_EQ(Peek32(GpioReg(2, kDr)) >> 24 & 1, 0u);
    EXPECT_EQ(Peek32(GpioReg(5, kDr)) >> 4 & 1, value == 0 ? 1u : 0u);
    EXPECT_EQ(Peek32(GpioReg(5, kDr)) >> 2 & 1, value == 0 ? 1u : 0u);
    for (DWORD pin : {208u, 136u, 134u}) {
      EXPECT_EQ(SPinGpioGet(pin), pin == 208 ? 0u : (value == 0 ? 1u : 0u));
    }
  }
  // 0x16A is pin 106 (0x6A) with the inversion flag 0x100.
  EXPECT_EQ(SPinGpioInit(0x16A, 1, 1), 162u);  // inverted: as value 0
  EXPECT_EQ(Peek32(GpioReg(5, kDr)) >> 4 & 1, 1u);
  sim::board::ClearRecords();
  // Pin 106 can only be initialised as an output here: the input request returns 0 before any
  // register is touched, and the plain lookup gives no GPIO number either.
  EXPECT_EQ(SPinGpioInit(106, 0, 1), 0u);
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(SPinGpio(106), 0u);
}

TEST_F(PinApiTest, InterruptInitialisationArmsTheLine) {
  const std::uint32_t control = ControlOf(19);
  // Starts from an output so that the change of direction to input, which the interrupt set-up
  // must make, is visible.
  SPinGpioSet(19, 1);
  sim::board::ClearRecords();
  EXPECT_EQ(SPinInterruptInit(19, 2, 0x1B0B0), 0x107u);
  EXPECT_EQ(WritesTo(control), std::vector<std::uint32_t>{0x1B0B0});
  EXPECT_FALSE(Bit(kGdir));
  EXPECT_EQ(Peek32(kPin19Mux) & 7, 5u);
  EXPECT_EQ(Peek32(GpioReg(kBank, kIcr1)) >> 14 & 3, 2u);
  EXPECT_TRUE(Bit(kImr));
  sim::board::ClearRecords();
  // A pad control of 0 selects the default 0x10080, whereas 0xFFFFFFFF, used below, leaves the
  // register unwritten.
  EXPECT_EQ(SPinInterruptInit(19, 1, 0), 0x107u);
  EXPECT_EQ(WritesTo(control), std::vector<std::uint32_t>{0x10080});
  sim::board::ClearRecords();
  EXPECT_EQ(GpioInterruptInit(135, 3, 0xFFFFFFFF), 0x107u);
  EXPECT_TRUE(WritesTo(control).empty());
  EXPECT_EQ(Peek32(GpioReg(kBank, kIcr1)) >> 14 & 3, 3u);
}

TEST_F(PinApiTest, ClearInterruptWritesTheLinesStatusBit) {
  sim::board::ClearRecords();
  SPinClearInterrupt(0x113);
  // Exactly one write with only bit 7 set, 0x80, is expected. The status register clears the bits
  // written as one, so writing back a value read from it would also drop other lines' pending
  // interrupts.
  EXPECT_EQ(WritesTo(GpioReg(kBank, kIsr)), std::vector<std::uint32_t>{1u << kBit});
}

TEST_F(PinApiTest, GpioFamilyWorksOnGpioNumbers) {
  EXPECT_EQ(GPIO_AllocSpace(), 1u);
  EXPECT_EQ(GPIO_FreeSpace(), 1u);
  EXPECT_EQ(GPIO_Set_PWM(0, 135, 50), 0u);
  EXPECT_EQ(GPIO_Set_PWM_Frequency(0, 135, 1000), 0u);
  EXPECT_EQ(GPIO_Get_PWM_Frequency(0, 135), 0u);
  sim::board::ClearRecords();
  EXPECT_EQ(GPIO_Init_Pin(0, 0, 1, 1), 0u);
  EXPECT_EQ(GPIO_Init_Pin(0, 0x100, 1, 1), 0u);
  EXPECT_TRUE(Accesses().empty());
  // The result packs bit, a fixed 0x62, bank and 0x0B: 7 << 24 | 0x00620000 | 4 << 8 | 0x0B =
  // 0x0762040B. The first argument, 0x5555 here, leaves no trace in it.
  EXPECT_EQ(GPIO_Init_Pin(0x5555, 135, 1, 1), 0x0762040Bu);
  EXPECT_TRUE(Bit(kDr));
  GPIO_Set_Pin(0, 135 | 0x100, 1);
  EXPECT_FALSE(Bit(kDr));
  EXPECT_EQ(GPIO_Get_Pin(0, 135), 0u);
  // A line no pad carries.
  EXPECT_EQ(GPIO_Init_Pin(0, Gpio(7, 31), 1, 1), 0u);
}

TEST_F(PinApiTest, ModuleSignalsDriveTheirLinesOnly) {
  // Pins 202, 203 and 204 are GPIO 6/31, 4/10 and 1/2.
  sim::board::ClearRecords();
  // The reset calls are active low: 1 asserts the reset and drives the line to 0, and 0 releases
  // it to 1. The power call below drives its value as given, and all ones turns that line into an
  // input.
  ModuleResetEnet(1);
  EXPECT_EQ(Peek32(GpioReg(6, kGdir)) >> 31 & 1, 1u);
  EXPECT_EQ(Peek32(GpioReg(6, kDr)) >> 31 & 1, 0u);
  ModuleResetEnet(0);
  EXPECT_EQ(Peek32(GpioReg(6, kDr)) >> 31 & 1, 1u);
  ModulePowerWLAN(1);
  EXPECT_EQ(Peek32(GpioReg(4, kDr)) >> 10 & 1, 1u);
  ModulePowerWLAN(0xFFFFFFFF);
  EXPECT_EQ(Peek32(GpioReg(4, kGdir)) >> 10 & 1, 0u);
  ModuleResetWLAN(1);
  EXPECT_EQ(Peek32(GpioReg(1, kDr)) >> 2 & 1, 0u);
  ModuleResetWLAN(0);
  EXPECT_EQ(Peek32(GpioReg(1, kDr)) >> 2 & 1, 1u);
  ModuleResetRgmii();
  // The lines are driven through the GPIO banks alone. The unsigned difference is also at least
  // 0x4000 for addresses below the multiplexer, because it wraps.
  for (const auto& a : Accesses()) EXPECT_GE(a.physical - kIomuxc, 0x4000u) << "pads untouched";
}

class Ac97ResetTest : public PinApiTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  // The variant has to be in place before SetUp runs, since SetUp compares it with the board's
  // ProcessorSkew and rebuilds the table from it.
  Ac97ResetTest() { variant_ = GetParam(); }
};

TEST_P(Ac97ResetTest, PulsesResetWithTheLinesHeldLowThenGivesThemBack) {
  using sim::board::LevelChangedAt;
  sim::board::SetTimeScale(1000);
  // The audio port number sits in bits 8 and up of the configuration words below, so
  // ModuleResetAC97 returns 0x0042052D on SoloX and 0x0042032D on the others.
  const DWORD port = variant_ == kMx6x ? 5 : 3;
  const DWORD reset = SPinGpio(205), sync = SPinGpio(206), data = SPinGpio(207);
  // The product is zero as soon as one pin has no GPIO. It can't overflow to zero, as GPIO numbers
  // stay below 256.
  ASSERT_NE(reset * sync * data, 0u);
  // Every line starts as a high output on another function, so that each
  // step of the sequence shows in the record.
  std::map<DWORD, DWORD> pin_of_mux;
  for (DWORD pin : {205u, 206u, 207u}) {
    sim::board::ClearRecords();
    SPinGpioInit(pin, 1, 1);
    DWORD mux = 0;
    for (const auto& a : Accesses()) {
      // Offsets below 0x400 pick out the function selection and skip the pad-control write of the
      // same initialisation.
      if (a.kind == AccessKind::kWrite && a.physical - kIomuxc < 0x400) mux = a.physical;
    }
    ASSERT_NE(mux, 0u);
    Poke32(mux, 0);
    pin_of_mux[mux] = pin;
  }
  sim::board::ClearRecords();
  EXPECT_EQ(ModuleResetAC97(), 0x0042002Du | port << 8);
  const std::uint64_t done = sim::board::NowMicroseconds();

  // The level changes of the three lines and the function selections of
  // their pads, in order: "L"/"H" gpio, or "M" pin and the ALT selected.
  std::vector<std::tuple<char, DWORD, DWORD>> steps;
  for (const auto& a : Accesses()) {
    if (a.kind == AccessKind::kCompareExchange && a.previous == a.comparand) {
      for (DWORD g : {reset, sync, data}) {
        // The exclusive or keeps only lines whose latch bit really changed, so a write that
        // repeats the old level, or one for another line in the same bank, adds no step.
        if (a.physical == GpioReg(g / 32, kDr) && ((a.value ^ a.previous) >> (g % 32) & 1)) {
          steps.push_back({(a.value >> (g % 32) & 1) != 0 ? 'H' : 'L', g, 0});
        }
      }
    }
    const auto mux = pin_of_mux.find(a.physical);
    if (a.kind == AccessKind::kWrite && mux != pin_of_mux.end()) {
      steps.push_back({'M', mux->second, a.value & 7});
    }
  }
  ASSERT_EQ(steps.size(), 10u);
  // Each latch is set before its pad is switched to ALT5, so a line never shows a stale level. The
  // reset pad is selected twice, once when it falls and once when it rises.
  const std::vector<std::tuple<char, DWORD, DWORD>> held = {
      {'L', sync, 0},  {'M', 206, 5}, {'L', data, 0},  {'M', 207, 5},
      {'L', reset, 0}, {'M', 205, 5}, {'H', reset, 0}, {'M', 205, 5}};
  EXPECT_EQ(std::vector(steps.begin(), steps.begin() + 8), held);
  // Then the two lines go back to the audio port.
  EXPECT_EQ(std::get<1>(steps[8]), 206u);
  EXPECT_EQ(std::get<1>(steps[9]), 207u);
  EXPECT_NE(std::get<2>(steps[8]), 5u);
  EXPECT_NE(std::get<2>(steps[9]), 5u);
  EXPECT_EQ(SPinSet(206, 0x004C002D | port << 8), 0x004C002Du | port << 8);
  EXPECT_EQ(SPinGpioGet(205), 1u);

  // 10 ms with the lines low before the reset falls, 10 ms of reset, and
  // 1000 ms for the codec to come up before the lines are given back.
  const std::uint64_t lines_low =
      std::max(LevelChangedAt(sync, false), LevelChangedAt(data, false));
  const std::uint64_t reset_low = LevelChangedAt(reset, false);
  const std::uint64_t reset_high = LevelChangedAt(reset, true);
  ASSERT_NE(lines_low, 0u);
  // The wait counts from the later of the two falls, so both lines have been low for the full 10
  // ms. Times are in microseconds, and these are lower bounds: longer waits pass.
  EXPECT_GE(reset_low, lines_low + 10000);
  EXPECT_GE(reset_high, reset_low + 10000);
  EXPECT_GE(done, reset_high + 1000000);
}

INSTANTIATE_TEST_SUITE_P(Variants, Ac97ResetTest, ::testing::Values(kMx6u, kMx6q, kMx6x));

TEST_F(PinApiTest, TeardownHandsBackTheBasesAndRebuildWorks) {
  PVOID iomuxc = nullptr, gpio = nullptr;
  EXPECT_EQ(DeInitMx6Pad(&iomuxc, &gpio), 1u);
  ASSERT_NE(iomuxc, nullptr);
  ASSERT_NE(gpio, nullptr);
  // With the table gone, lookups answer 0 instead of using the old wiring.
  EXPECT_EQ(SPinGpio(19), 0u);
  PVOID again = reinterpret_cast<PVOID>(1);
  EXPECT_EQ(DeInitMx6Pad(&again, nullptr), 1u);
  EXPECT_EQ(again, reinterpret_cast<PVOID>(1)) << "no database: nothing handed back";
  // The handed-back bases serve every rebuild in this test, and each call replaces the table: pin
  // 19 is 4/7 on DualLite but 1/7 here.
  EXPECT_EQ(InitMx6Pad(kMx6x, iomuxc, gpio, 0x07010300), 1u);
  EXPECT_EQ(SPinGpio(19), Gpio(1, 7));
  EXPECT_EQ(InitMx6Pad(kMx6q, iomuxc, gpio, 0x07010300), 1u);
  // The rewired Quad map: 227 is 7/3, 226 is 7/2 and 223 is 6/31. Before the rewiring, pin 25 has
  // 7/2 and pin 24 has no pad, as checked at the end.
  EXPECT_EQ(SPinGpio(25), 227u);
  EXPECT_EQ(SPinGpio(27), 226u);
  EXPECT_EQ(SPinGpio(24), 223u);
  // The revision is compared as a signed number: a word with the top bit set
  // is an early revision.
  EXPECT_EQ(InitMx6Pad(kMx6q, iomuxc, gpio, 0x87010300), 1u);
  EXPECT_EQ(SPinGpio(25), Gpio(7, 2));
  EXPECT_EQ(SPinGpio(24), 0u);
}

TEST_F(PinApiTest, VariantsOutsideTheKnownOnesUseTheDualLiteTable) {
  for (std::uint32_t v : {0u, kMx6u, 0x12345678u}) {
    Rebuild(v);
    EXPECT_EQ(SPinGpio(19), 135u);
    sim::board::ClearRecords();
    SPinSet(19, 0x0026000B);
    EXPECT_FALSE(WritesTo(kPin19Mux).empty());
  }
}

class SoloXPinTest : public PinApiTest {
 protected:
  SoloXPinTest() {
    variant_ = kMx6x;
    // At revision 3 the other variants swap pins 25 and 27, so this is where a rewiring wrongly
    // applied to SoloX would show.
    revision_ = 3;
  }
};

TEST_F(SoloXPinTest, SharedPadsAndPadlessPins) {
  EXPECT_EQ(SPinGpio(25), Gpio(2, 8)) << "no rewiring on SoloX";
  EXPECT_EQ(SPinGpio(29), Gpio(2, 8));
  sim::board::ClearRecords();
  SPinSet(25, 0x0026000B);
  const auto first = Accesses();
  // Pins 25 and 29 share one pad. Its last accessed register is reset to 0, so the second
  // selection starts afresh and must end at the same address.
  Poke32(first.back().physical, 0);
  sim::board::ClearRecords();
  SPinSet(29, 0x0026000B);
  EXPECT_EQ(Accesses().back().physical, first.back().physical);
  EXPECT_EQ(SPinGpio(37), 0u);
  EXPECT_EQ(SPinGpio(106), Gpio(7, 2));
  // On SoloX pin 106 is an ordinary pin with a GPIO of its own, 7 * 32 + 2 = 226, and not the
  // three-pad combination of DualLite.
  EXPECT_EQ(SPinGpioInit(106, 1, 1), Gpio(7, 2));
}

}  // namespace
}  // namespace pads_test

namespace pads_test {
namespace {

// The entry builds the table of the board's ProcessorSkew by itself.
class EntryVariantTest : public kestra_test::FreshBoard {
 protected:
  // The fixture derives from FreshBoard and not PadBoard, so no Rebuild can stand in for the table
  // that the entry has to build.
  sim::board::BoardConfig Config() const override { return {kMx6x, 3}; }
};

TEST_F(EntryVariantTest, TheEntryBuildsTheRegistrysVariant) {
  ASSERT_EQ(GetProcessorSkew(), kMx6x);
  EXPECT_EQ(SPinGpio(19), Gpio(1, 7));
  EXPECT_EQ(SPinGpio(25), Gpio(2, 8));
}

}  // namespace
}  // namespace pads_test
