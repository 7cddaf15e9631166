// The SD/MMC and parallel-bus configurators on every table and revision.
#include "board/gpio_pins.h"
#include "board/memory_map.h"
#include "connector_support.h"

namespace connector_test {
namespace {

class SdPorts : public ConnectorBoard {};

// The list order is the expected write order, and its last entry, pin 51, supplies the result that
// ExpectSteps compares.
std::vector<Expect> SdConnector(std::uint32_t control) {
  return {P(47, control, 0x00450229), P(190, control, 0x00440229), P(192, control, 0x00620229),
          P(81, control, 0x01620229), P(85, control, 0x02620229),  P(51, control, 0x03620229)};
}
// These targets are slots, so they skip the pin lookup and with it the revision rewiring.
std::vector<Expect> SdSecond(std::uint32_t control) {
  return {S(194, control, 0x00450129), S(192, control, 0x00440129), S(190, control, 0x00620129),
          S(189, control, 0x01620129), S(193, control, 0x02620129), S(191, control, 0x03620129)};
}
// The reference to an array of exactly ten ties each control word to the slot and code at the same
// index: c[0] goes to slot 172, c[9] to slot 188.
std::vector<Expect> Sd8Bit(const std::uint32_t (&c)[10]) {
  const std::uint32_t slots[] = {172, 171, 181, 182, 183, 184, 185, 186, 187, 188};
  const std::uint32_t codes[] = {0x00450429, 0x00440429, 0x00620429, 0x01620429, 0x02620429,
                                 0x03620429, 0x04620429, 0x05620429, 0x06620429, 0x07620429};
  std::vector<Expect> out;
  for (int k = 0; k < 10; ++k) out.push_back(S(slots[k], c[k], codes[k]));
  return out;
}
// Turns a set-up list into its GPIO counterpart on the same pads in the same order; the control
// value given to the original builder no longer matters.
std::vector<Expect> WithCode(std::vector<Expect> steps, std::uint32_t control, std::uint32_t code) {
  for (auto& s : steps) {
    s.control = control;
    s.code = code;
  }
  return steps;
}

// Mode 1 selects the port, mode 2 turns the pads into low GPIO outputs without control writes, and
// modes 0 and 3 make them inputs with control 0x1080. In the GPIO modes the expected result is the
// last pad's own ALT5 entry, not the code requested.
TEST_P(SdPorts, ConnectorPortModes) {
  ExpectSteps(SdConnector(0x1F071), [] { return sodimm200_sdmmc(1, 0x30); });
  ExpectSteps(SdConnector(kNone), [] { return sodimm200_sdmmc(1, 0xFFFFFFFF); });
  ExpectSteps(WithCode(SdConnector(0), kNone, kGpioLow), [] { return sodimm200_sdmmc(2, 0x30); });
  for (DWORD mode : {0u, 3u}) {
    ExpectSteps(WithCode(SdConnector(0), 0x1080, kGpioIn),
                [mode] { return sodimm200_sdmmc(mode, 0); });
  }
}

// Unlike the connector port, this one uses the same control word, 0x170B0, for its function and
// for release to inputs.
TEST_P(SdPorts, SecondPortModes) {
  ExpectSteps(SdSecond(0x170B0), [] { return sodimm200_sdmmc2(1, 0x30); });
  ExpectSteps(WithCode(SdSecond(0), kNone, kGpioLow), [] { return sodimm200_sdmmc2(2, 0); });
  ExpectSteps(WithCode(SdSecond(0), 0x170B0, kGpioIn), [] { return sodimm200_sdmmc2(0, 0x30); });
}

TEST_P(SdPorts, GeneralFormTakesAControlWordPerPad) {
  // With 0xFFFF in the first six words no pad is touched; the last four words have no pad on port
  // 1, so their values 1 to 4 must not appear either.
  ExpectNoWrites(
      [] { sodimm200_sdmmcex(1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1, 2, 3, 4); });
  ExpectNoWrites([] { sodimm200_sdmmcex(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); });
  // All ones differs from 0xFFFF: the control write is dropped but the function is still selected.
  ExpectWrites(SdConnector(kNone),
               [] { sodimm200_sdmmcex(1, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0x11, 0x22, 0x33, 0x44); });
  // A 0x0000FFFF word leaves its pad alone; the other pads go on.
  const std::uint32_t words[6] = {0x100, 0x101, 0xFFFF, 0x103, 0x104, 0x105};
  std::vector<Expect> second;
  // SdSecond is built anew for each word and only element k is kept, giving every pad its own
  // control. Index 2, slot 190, is left out.
  for (int k = 0; k < 6; ++k) {
    if (words[k] != 0xFFFF) second.push_back(SdSecond(words[k])[k]);
  }
  ExpectWrites(second,
               [] { sodimm200_sdmmcex(2, 0x100, 0x101, 0xFFFF, 0x103, 0x104, 0x105, 0, 0, 0, 0); });
  // Ten different values, so that two exchanged arguments would show up as a mismatch.
  const std::uint32_t c[10] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  ExpectWrites(Sd8Bit(c), [] {
    sodimm200_sdmmcex(4, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19);
  });
}

INSTANTIATE_TEST_SUITE_P(Boards, SdPorts, ::testing::ValuesIn(kBoards), BoardName);

class ParallelBus : public ConnectorBoard {
 protected:
  static constexpr std::uint32_t kAddressPins[26] = {111, 113, 115, 117, 119, 121, 123, 125, 110,
                                                     112, 114, 116, 118, 120, 122, 124, 188, 186,
                                                     184, 146, 144, 142, 140, 138, 136, 134};
  static constexpr std::uint32_t kControlPins[9] = {89, 91, 107, 208, 126, 128, 130, 132, 95};
  // Parallel to kControlPins; an entry added to or moved in one array needs the same change in the
  // other.
  static constexpr std::uint32_t kControlCodes[9] = {0x02C60005, 0x00C80005, 0x00CC0005,
                                                     0x00CC0005, 0x00CD0005, 0x01CD0005,
                                                     0x02CD0005, 0x03CD0005, 0x002A0005};
  static std::vector<Expect> Address(std::uint32_t mask, std::uint32_t control) {
    std::vector<Expect> out;
    for (int k = 0; k < 26; ++k) {
      if (mask >> k & 1)
        out.push_back(P(kAddressPins[k], control, k < 16 ? 0x00020005 : 0x00430005));
    }
    return out;
  }
  // Data lines sit on consecutive odd pins, so mask 0x8001 yields pins 149 and 179.
  static std::vector<Expect> Data(std::uint32_t mask, std::uint32_t control) {
    std::vector<Expect> out;
    for (std::uint32_t k = 0; k < 16; ++k) {
      if (mask >> k & 1) out.push_back(P(149 + 2 * k, control, 0x00620005));
    }
    return out;
  }
  static std::vector<Expect> Control(std::uint32_t mask, std::uint32_t control) {
    std::vector<Expect> out;
    for (int k = 0; k < 9; ++k) {
      if (mask >> k & 1) out.push_back(P(kControlPins[k], control, kControlCodes[k]));
    }
    return out;
  }
};

// Here the order is address, data, control, so the result comes from control pin 95. The subset
// form below begins with the control group instead.
TEST_P(ParallelBus, WholeBusOnAndRelease) {
  const auto on = Address(~0u, kNone) + Data(~0u, kNone) + Control(~0u, kNone);
  ExpectSteps(on, [] { return sodimm200_addrdatabus(1); });
  ExpectSteps(WithCode(on, kNone, kGpioIn), [] { return sodimm200_addrdatabus(0); });
}

TEST_P(ParallelBus, SubsetsWithAControlValuePerGroup) {
  ExpectWrites(Address(0x1000, 0x222), [] { sodimm200_addrdatabusex(0, 0x1000, 0, 0, 0x222, 0); });
  ExpectWrites(Address(0x1000, kNone), [] { sodimm200_addrdatabusex(0, 0x1000, 0, 0, 0, 0); });
  // Control group first, then address, then data; 0 and 0xFFFFFFFF write no control.
  ExpectWrites(Control(~0u, kNone) + Address(~0u, kNone) + Data(~0u, kNone),
               [] { sodimm200_addrdatabusex(~0u, ~0u, ~0u, 0, 0xFFFFFFFF, 0); });
  // The arguments run data, address, control, first the masks and then the control values, while
  // the writes run the other way round. Control mask 0x101 means pins 89 and 95.
  ExpectWrites(Control(0x101, 0x33) + Address(0x2000001, 0x22) + Data(0x8001, 0x11),
               [] { sodimm200_addrdatabusex(0x8001, 0x2000001, 0x101, 0x11, 0x22, 0x33); });
  // The masks hold just the bits above each group's 16, 26 and 9 lines, so nothing is selected
  // although all three control values are set.
  ExpectNoWrites([] { sodimm200_addrdatabusex(0x10000, 0xFC000000, 0xFFFFFE00, 1, 2, 3); });
}

TEST_P(ParallelBus, FetchReadsTheStrappedAddressLines) {
  // Address line 3 (pin 117) and line 25 (pin 134, no pad on SoloX) strapped high.
  for (std::uint32_t pin : {117u, 134u}) {
    // The ALT5 entry holds the GPIO bank in bits 8 to 10 and the pin within the bank in the top
    // byte; bank field 2 with pin 5 drives pin 69.
    const PadRegs pad = wiring().Pin(pin);
    if (pad.slot != 0)
      sim::board::DrivePin(((pad.alt[5] >> 8) & 7) * 32 + (pad.alt[5] >> 24), true);
  }
  const DWORD expected = wiring().TableX() ? 0x8 : 0x2000008;
  const auto inputs = WithCode(Address(~0u, 0), 0x10B0, kGpioIn);
  const auto bus = Address(~0u, 0x10B0);
  ExpectWrites(inputs + bus, [expected] { EXPECT_EQ(sodimm200_fetchaddrbus(0), expected); });
  // Mode 2 reads the pins as they are, without making them inputs first.
  ExpectWrites(bus, [expected] { EXPECT_EQ(sodimm200_fetchaddrbus(2), expected); });
  // Mode 1 sets the input path of every address pad at the end, in line order.
  const Expected on_bus = Build(wiring(), bus);
  // Done by hand instead of through ExpectWrites, because the writes after the bus set-up are
  // compared with registers read after the call.
  sim::board::ClearRecords();
  EXPECT_EQ(sodimm200_fetchaddrbus(1), expected);
  const auto writes = IomuxcWrites();
  // Must stop the test on failure: with fewer writes, the iterator arithmetic below would run past
  // the end of the vector.
  ASSERT_GE(writes.size(), on_bus.writes.size());
  EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + on_bus.writes.size()),
            on_bus.writes);
  std::vector<Write> input_on;
  // The tail should hold one write per existing pad, and as it is the last to that register, its
  // value must equal what the register holds now.
  for (std::uint32_t pin : kAddressPins) {
    const PadRegs pad = wiring().Pin(pin);
    if (pad.slot != 0) input_on.push_back({pad.mux, sim::board::Peek32(pad.mux)});
  }
  EXPECT_EQ(std::vector<Write>(writes.begin() + on_bus.writes.size(), writes.end()), input_on);
  // Needed besides the comparison above, which takes its values from the registers and would also
  // pass with the input bit clear.
  for (const Write& w : input_on) EXPECT_EQ(w.value & 0x10, 0x10u) << w;
}

INSTANTIATE_TEST_SUITE_P(Boards, ParallelBus, ::testing::ValuesIn(kBoards), BoardName);

}  // namespace
}  // namespace connector_test
