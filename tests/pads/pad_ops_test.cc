// The pad operations behind the pin exports: function selection with its
// fallback and select-input rules, GPIO commands, interrupt configuration and
// the bounded bit updates, observed in the register record.
#include "board/gpio_pins.h"
#include "board/memory_map.h"
#include "pads_support.h"

namespace pads_test {
namespace {

using sim::board::AccessKind;
using sim::board::Peek32;
using sim::board::Poke32;

class PadOpsTest : public PadBoard {};

// Pin 208 is GPIO 2/24 on DualLite/Solo.
TEST_F(PadOpsTest, HighOutputCommandSetsDirectionThenLevelThenSelectsGpio) {
  EXPECT_EQ(SPinSet(208, 0x00C6000B), 0x1862020Bu);
  const auto all = PadAndGpioAccesses();
  std::vector<std::pair<std::uint32_t, AccessKind>> changes;
  for (const auto& a : all) {
    if (a.kind != AccessKind::kRead) changes.push_back({a.physical, a.kind});
  }
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].first, GpioReg(2, kGdir));
  EXPECT_EQ(changes[1].first, GpioReg(2, kDr));
  EXPECT_EQ(changes[2].second, AccessKind::kWrite);
  EXPECT_EQ(Peek32(GpioReg(2, kGdir)) >> 24 & 1, 1u);
  EXPECT_EQ(Peek32(GpioReg(2, kDr)) >> 24 & 1, 1u);
  EXPECT_EQ(Peek32(changes[2].first) & 7, 5u);
  EXPECT_TRUE(EveryMuxWriteReadBack());
}

// Codes of the GPIO classes other than the three commands only select the
// GPIO function; the line's direction and level stay as they are.
TEST_F(PadOpsTest, OtherGpioClassCodesOnlySelectTheGpio) {
  for (DWORD code : {0x0762040Bu, 0x0000000Au, 0x0046010Bu, 0x00C6000Au, 0x0026000Au}) {
    Poke32(Mux(0x258), 0);
    sim::board::ClearRecords();
    EXPECT_EQ(SPinSet(19, code), 0x0762040Bu) << code;
    for (const auto& a : PadAndGpioAccesses()) {
      EXPECT_LT(a.physical - kIomuxc, 0x4000u) << code << ": GPIO register touched";
    }
    EXPECT_EQ(Peek32(Mux(0x258)) & 7, 5u) << code;
  }
}

TEST_F(PadOpsTest, SelectionKeepsTheMuxRegistersOtherBits) {
  SPinSet(19, 0x0026000B);
  const std::uint32_t mux = Mux(0x258);
  Poke32(mux, 0x13);  // software input on, ALT3
  SPinSet(19, 0x0046000B);
  EXPECT_EQ(Peek32(mux), 0x15u);
}

// Table cases of the function scan on DualLite/Solo pads.
struct SelectCase {
  const char* what;
  std::uint32_t pin;
  std::uint32_t code;
  std::uint32_t result;
  int alt;                   // -1: mux unchanged
  std::uint32_t select_reg;  // 0: no select-input write expected
  std::uint32_t select_value;
};

class SelectTest : public PadOpsTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, ChoosesTheSlotAndRoutesTheInput) {
  const SelectCase& c = GetParam();
  SPinSet(c.pin, 0x0026000B);
  const std::uint32_t gpio = SPinGpio(c.pin);
  ASSERT_NE(gpio, 0u);
  // The mux register is the one the GPIO selection just wrote.
  std::uint32_t mux = 0;
  for (const auto& a : Accesses()) {
    if (a.kind == AccessKind::kWrite && a.physical - kIomuxc < 0x400) mux = a.physical;
  }
  ASSERT_NE(mux, 0u);
  sim::board::ClearRecords();
  EXPECT_EQ(SPinSet(c.pin, c.code), c.result) << c.what;
  const auto writes = [&] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> w;
    for (const auto& a : Accesses()) {
      if (a.kind == AccessKind::kWrite) w.push_back({a.physical, a.value});
    }
    return w;
  }();
  if (c.alt < 0) {
    EXPECT_TRUE(writes.empty()) << c.what;
    EXPECT_EQ(Peek32(mux) & 7, 5u);
    return;
  }
  EXPECT_EQ(Peek32(mux) & 7, static_cast<std::uint32_t>(c.alt)) << c.what;
  if (c.select_reg == 0) {
    ASSERT_EQ(writes.size(), 1u) << c.what;
    EXPECT_EQ(writes[0].first, mux);
  } else {
    ASSERT_EQ(writes.size(), 2u) << c.what;
    EXPECT_EQ(writes[0], std::make_pair(c.select_reg, c.select_value)) << c.what;
    EXPECT_EQ(writes[1].first, mux);
  }
  EXPECT_TRUE(EveryMuxWriteReadBack());
}

INSTANTIATE_TEST_SUITE_P(
    DualLite, SelectTest,
    ::testing::Values(
        // Pin 81 is SD2_DAT1, whose only SD/MMC entry is ALT0 = 0x01620229.
        SelectCase{"instance-less request takes the like entry", 81, 0x01620029, 0x01620229, 0, 0,
                   0},
        SelectCase{"another line matches nothing", 81, 0x00620229, 0, -1, 0, 0},
        SelectCase{"exact code", 81, 0x01620229, 0x01620229, 0, 0, 0},
        // Pin 29 is NANDF_CS1: SD 4's voltage select at ALT1 and SD 3's at
        // ALT2; an instance-less request takes the last of the like entries.
        SelectCase{"instance-less request takes the last like entry", 29, 0x004F0029, 0x004F0329, 2,
                   0, 0},
        SelectCase{"the exact code of an earlier like entry", 29, 0x004F0429, 0x004F0429, 1, 0, 0},
        // Pin 165 is EIM_D24: chip select 2 of SPI 4 at ALT1, of SPI 1 at ALT3
        // (select input 0x7EC, this pad first) and of SPI 2 at ALT4. The
        // matching select-input record stops the scan before the like entry
        // after it.
        SelectCase{"a matching select-input record ends the scan", 165, 0x024C002B, 0x024C002B, 3,
                   0x020E07EC, 0},
        SelectCase{"unknown class", 81, 0x00000041, 0, -1, 0, 0},
        // Pin 36 is SD3_DAT6: UART1 receive and transmit share ALT1; the
        // receive input has select input 0x8FC, this pad at position 2.
        SelectCase{"UART transmit on the receive slot routes nothing", 36, 0x00420107, 0x00420107,
                   1, 0, 0},
        SelectCase{"UART receive routes the input first", 36, 0x00220107, 0x00220107, 1, 0x020E08FC,
                   2},
        SelectCase{"UART request of another port", 36, 0x00420207, 0x00420207, 1, 0, 0},
        // Pin 99 is GPIO_7, third candidate of UART2's receive input.
        SelectCase{"third candidate writes 2", 99, 0x00220207, 0x00220207, 4, 0x020E0904, 2},
        SelectCase{"instance-less receive matches the record", 99, 0x00220007, 0x00220007, 4,
                   0x020E0904, 2}));

class QuadSelectTest : public SelectTest {
 protected:
  QuadSelectTest() { variant_ = GetParam().pin == 99 ? kMx6q : kMx6d; }
};

TEST_P(QuadSelectTest, QuadAndDualShareTheRecords) {
  const SelectCase& c = GetParam();
  SPinSet(c.pin, 0x0026000B);
  sim::board::ClearRecords();
  EXPECT_EQ(SPinSet(c.pin, c.code), c.result);
  EXPECT_EQ(WritesTo(c.select_reg), std::vector<std::uint32_t>{c.select_value});
}

INSTANTIATE_TEST_SUITE_P(
    Quad, QuadSelectTest,
    ::testing::Values(SelectCase{"Q", 99, 0x00220207, 0x00220207, 4, 0x020E0928, 2},
                      SelectCase{"D", 97, 0x00220207, 0x00220207, 4, 0x020E0928, 3}));

// Interrupt configuration of GPIO 4/20 (pin 73) for every mode: the line's
// two ICR2 bits take modes 0 to 3, both edges sets EDGE_SEL, and any other
// mode leaves the line alone.
struct ModeCase {
  std::uint32_t mode;
  std::uint32_t icr2;      // expected, from all ones
  std::uint32_t edge_sel;  // expected, from 0
  bool touched;
};

class InterruptModeTest : public PadOpsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InterruptModeTest, OnlyTheLinesFieldChanges) {
  const ModeCase& c = GetParam();
  Poke32(GpioReg(4, kIcr2), 0xFFFFFFFF);
  Poke32(GpioReg(4, kEdgeSel), 0);
  Poke32(GpioReg(4, kImr), 0);
  EXPECT_EQ(GpioInterruptInit(Gpio(4, 20), c.mode, 0xFFFFFFFF), 0x80u + Gpio(4, 20));
  EXPECT_EQ(Peek32(GpioReg(4, kIcr2)), c.icr2);
  EXPECT_EQ(Peek32(GpioReg(4, kEdgeSel)), c.edge_sel);
  EXPECT_EQ(Peek32(GpioReg(4, kImr)), c.touched ? 1u << 20 : 0u);
  EXPECT_EQ(WritesTo(GpioReg(4, kIsr)).size(), c.touched ? 1u : 0u);
  EXPECT_EQ(Peek32(GpioReg(4, kGdir)) >> 20 & 1, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, InterruptModeTest,
    ::testing::Values(ModeCase{0, 0xFFFFFCFF, 0, true}, ModeCase{1, 0xFFFFFDFF, 0, true},
                      ModeCase{2, 0xFFFFFEFF, 0, true}, ModeCase{3, 0xFFFFFFFF, 0, true},
                      ModeCase{4, 0xFFFFFFFF, 1u << 20, true}, ModeCase{5, 0xFFFFFFFF, 0, false},
                      ModeCase{6, 0xFFFFFFFF, 0, false}, ModeCase{7, 0xFFFFFFFF, 0, false},
                      ModeCase{0x10, 0xFFFFFFFF, 0, false},
                      ModeCase{0xFFFFFFFF, 0xFFFFFFFF, 0, false}));

TEST_F(PadOpsTest, StatusIsClearedBeforeTheLineIsUnmasked) {
  Poke32(GpioReg(4, kGdir), 1u << 7);
  Poke32(GpioReg(4, kEdgeSel), 1u << 7);
  SPinInterruptInit(19, 2, 0);
  std::vector<std::uint32_t> order;
  for (const auto& a : Accesses()) {
    if (a.kind != AccessKind::kRead && a.physical - GpioReg(4, 0) < 0x20) {
      order.push_back(a.physical - GpioReg(4, 0));
    }
  }
  const std::vector<std::uint32_t> expected = {kGdir, kEdgeSel, kIsr, kIcr1, kImr};
  EXPECT_EQ(order, expected);
}

TEST_F(PadOpsTest, AnUpdateThatChangesNothingMakesNoExchange) {
  SPinGpioSet(19, 1);
  EXPECT_FALSE(AccessesTo(GpioReg(4, kDr)).empty());
  sim::board::ClearRecords();
  SPinGpioSet(19, 1);
  for (const auto& a : Accesses()) EXPECT_NE(a.kind, AccessKind::kCompareExchange);
  EXPECT_FALSE(Accesses().empty());
}

// Another master changing the direction register without end: the update of
// the line's direction bit gives up after 500 exchanges and is not made; the
// level is still written, and once the contention ends the update goes
// through.
TEST_F(PadOpsTest, AContendedBitUpdateGivesUpAfter500Exchanges) {
  sim::board::SetGpioChurn(4, kGdir, 1u << 3);
  SPinGpioSet(19, 1);  // GPIO 4/7
  std::size_t exchanges = 0;
  for (const auto& a : AccessesTo(GpioReg(4, kGdir))) {
    if (a.kind == AccessKind::kCompareExchange) {
      ++exchanges;
      EXPECT_NE(a.previous, a.comparand);
    }
  }
  EXPECT_EQ(exchanges, 500u);
  EXPECT_EQ(Peek32(GpioReg(4, kGdir)) >> 7 & 1, 0u);
  EXPECT_EQ(Peek32(GpioReg(4, kDr)) >> 7 & 1, 1u);
  sim::board::SetGpioChurn(4, kGdir, 0);
  SPinGpioSet(19, 1);
  EXPECT_EQ(Peek32(GpioReg(4, kGdir)) >> 7 & 1, 1u);
}

// Pins without a pad, and every pin once the database is gone, touch no
// register and give the no-pad results.
class NoPadTest : public PadOpsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoPadTest, EveryOperationDoesNothing) {
  const bool destroyed = GetParam();
  std::uint32_t pin = 1;
  if (destroyed) {
    pin = 19;
    EXPECT_EQ(DeInitMx6Pad(nullptr, nullptr), 1u);
  }
  sim::board::ClearRecords();
  for (std::uint32_t arg : {pin, pin | 0x100}) {
    EXPECT_EQ(SPinSet(arg, 0x00C6000B), 0u);
    EXPECT_EQ(SPinSet(arg, 0x00220107), 0u);
    EXPECT_EQ(SPinValid(arg), 0u);
    EXPECT_EQ(SPinGpio(arg), 0u);
    EXPECT_EQ(SPinGpioInit(arg, 1, 1), 0u);
    EXPECT_EQ(SPinGpioInit(arg, 0, 0x1B0B0), 0u);
    EXPECT_EQ(SPinGpioGet(arg), 0u);
    SPinGpioSet(arg, 1);
    EXPECT_EQ(SPinInterruptInit(arg, 2, 0x1B0B0), 0x80u);
    SPinClearInterrupt(arg);
    EXPECT_EQ(SPinGpioSetPad(arg, 0x1B0B0), 0u);
  }
  if (destroyed) {
    EXPECT_EQ(GPIO_Init_Pin(0, 135, 1, 1), 0u);
    EXPECT_EQ(GPIO_Get_Pin(0, 135), 0u);
    GPIO_Set_Pin(0, 135, 1);
    EXPECT_EQ(GpioInterruptInit(135, 2, 0), 0x80u);
    ModuleResetEnet(1);
    ModulePowerWLAN(1);
    ModuleResetWLAN(1);
  }
  EXPECT_TRUE(Accesses().empty());
}

INSTANTIATE_TEST_SUITE_P(NoPad, NoPadTest, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "DatabaseDestroyed" : "PinWithoutPad");
});

}  // namespace
}  // namespace pads_test
