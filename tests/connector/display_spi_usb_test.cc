// The display, camera, SPI, I2C port 2 and USB OTG configurators and the
// two switches, on every table and revision.
#include "connector_support.h"

namespace connector_test {
namespace {

// Targets, order and input flags are kept, so a release list can be derived from the matching
// set-up list. Whatever control value that list was built with is overwritten.
std::vector<Expect> WithCode(std::vector<Expect> steps, std::uint32_t control, std::uint32_t code) {
  for (auto& s : steps) {
    s.control = control;
    s.code = code;
  }
  return steps;
}

class DisplayCamera : public ConnectorBoard {
 protected:
  static std::vector<Expect> Control(std::uint32_t c) {
    return {P(56, c, 0x00450039), P(44, c, 0x00460039), P(68, c, 0x00660039), P(82, c, 0x00660039)};
  }
  // Data lines first..last.
  static std::vector<Expect> Data(std::uint32_t first, std::uint32_t last, std::uint32_t c) {
    static const std::uint32_t pins[24] = {76, 70, 60, 58, 78,  72,  80,  46,  62,  48,  74,  50,
                                           52, 54, 66, 64, 150, 152, 176, 174, 172, 170, 180, 178};
    std::vector<Expect> out;
    for (std::uint32_t k = first; k <= last; ++k)
      out.push_back(P(pins[k], c, 0x00420A39 | k << 24));
    return out;
  }
  static std::vector<Expect> Camera() {
    std::vector<Expect> out = {P(88, kNone, 0x01450011), P(90, kNone, 0x00650F39),
                               P(92, kNone, 0x01660F39), P(86, kNone, 0x00660F39)};
    const std::uint32_t data[] = {49, 53, 57, 61, 63, 65, 67, 71};
    // The top byte starts at 0x0C, so the eight codes run from 0x0C620F39 to 0x13620F39.
    for (std::uint32_t k = 0; k < 8; ++k) out.push_back(P(data[k], kNone, 0x0C620F39 + (k << 24)));
    return out;
  }
};

TEST_P(DisplayCamera, DisplayWidths) {
  ExpectWrites(Control(0xB080) + Data(0, 17, 0xB080), [] { sodimm200_display(18, 0); });
  ExpectWrites(Control(0xB080) + Data(0, 17, 0xB080), [] { sodimm200_display(17, 0); });
  ExpectWrites(Control(0x3B080) + Data(0, 23, 0x3B080), [] { sodimm200_display(24, 0x30000); });
  ExpectWrites(Control(0xB0B0) + Data(0, 23, 0xB0B0), [] { sodimm200_display(19, 0x30); });
  ExpectWrites(Control(kNone) + Data(0, 15, kNone), [] { sodimm200_display(16, 0xFFFFFFFF); });
  // Small positive and negative widths must do nothing; in particular -24 is not treated as 24,
  // nor as the release that 0 requests.
  for (LONG width : {8, 15, 1, -1, -24}) {
    ExpectNoWrites([width] { sodimm200_display(width, 0); });
  }
  // Release covers all 24 lines and writes no pad control, even though the second argument is
  // nonzero.
  ExpectWrites(WithCode(Control(0) + Data(0, 23, 0), kNone, kGpioIn),
               [] { sodimm200_display(0, 0x30000); });
}

// The result compared is that of the last data pad, pin 71, in both directions.
TEST_P(DisplayCamera, CameraOnAndRelease) {
  ExpectSteps(Camera(), [] { return sodimm200_camera(1); });
  ExpectSteps(WithCode(Camera(), kNone, kGpioIn), [] { return sodimm200_camera(0); });
}

INSTANTIATE_TEST_SUITE_P(Boards, DisplayCamera, ::testing::ValuesIn(kBoards), BoardName);

class SpiI2cUsb : public ConnectorBoard {
 protected:
  // Bit n of flags selects pins[n]. The instance goes into bits 8 to 15 and n into the top byte,
  // so instance 2 with n = 3 gives 0x034C022B. With first_is_slot, pins[0] is a slot number and
  // bypasses the pin lookup.
  static std::vector<Expect> ChipSelects(std::uint32_t flags, const std::uint32_t (&pins)[4],
                                         std::uint32_t instance, bool first_is_slot = false) {
    std::vector<Expect> out;
    for (std::uint32_t n = 0; n < 4; ++n) {
      if ((flags >> n & 1) == 0) continue;
      Expect e = P(pins[n], kNone, 0x004C002B | instance << 8 | n << 24);
      e.slot = first_is_slot && n == 0;
      out.push_back(e);
    }
    return out;
  }
};

// Clock and the 0x0042022B pad first have their input bit cleared, which is a mux write of its own
// before the ALT write. The second call's expectations start from the registers the first one
// left.
TEST_P(SpiI2cUsb, SpiPort2WithEveryChipSelect) {
  Expect sclk = P(96, 0x1B0B0, 0x0045022B);
  sclk.input_off_first = true;
  Expect mosi = P(94, 0x1B0B0, 0x0042022B);
  mosi.input_off_first = true;
  const std::vector<Expect> signals = {sclk, P(91, kNone, 0x0022022B), mosi,
                                       P(134, kNone, 0x002A022B)};
  ExpectWrites(signals + ChipSelects(0xF, {93, 104, 165, 167}, 2), [] { sodimm200_spi(2, 0xF); });
  // Flag bits above 3 are ignored; chip selects whose bit is clear are not touched.
  ExpectWrites(signals + ChipSelects(0x5, {93, 104, 165, 167}, 2), [] { sodimm200_spi(2, 0xF5); });
}

TEST_P(SpiI2cUsb, SpiPorts1And4And11) {
  const std::vector<Expect> port1 = {P(21, kNone, 0x0045012B), S(110, kNone, 0x0022012B),
                                     P(19, kNone, 0x0042012B)};
  // Port 1 is expected to work only where pin 88 leads to slot 118 outside table X; elsewhere the
  // call must write nothing. Pin 88 is in neither rewiring map, so the table decides this and not
  // the revision.
  if (wiring().TableX() || wiring().PinSlot(88) != 118) {
    ExpectNoWrites([] { sodimm200_spi(1, 0xF); });
  } else {
    ExpectWrites(port1 + ChipSelects(0xF, {111, 155, 165, 167}, 1, true),
                 [] { sodimm200_spi(1, 0xF); });
  }
  ExpectWrites({P(159, kNone, 0x0045042B), P(161, kNone, 0x0022042B), P(173, kNone, 0x0042042B),
                P(132, kNone, 0x002A042B)},
               [] { sodimm200_spi(4, 0); });
  // Port 11 uses codes of instance 1, like port 1, but on other pins.
  ExpectWrites(std::vector<Expect>{P(170, kNone, 0x0042012B), P(172, kNone, 0x0045012B),
                                   P(180, kNone, 0x0022012B)} +
                   ChipSelects(0x3, {178, 155, 165, 167}, 1),
               [] { sodimm200_spi(11, 0x3); });
  for (DWORD port : {0u, 3u, 5u, 12u}) {
    ExpectNoWrites([port] { sodimm200_spi(port, 0xF); });
  }
}

// Zero picks pins 194 and 196; the nonzero values tried, 1 and 5, pick 149 and 130. Sion adds a
// separate mux write with the input bit set after the ALT is selected.
TEST_P(SpiI2cUsb, I2cPort2PinChoice) {
  const std::vector<Expect> hdmi = {Sion(P(194, 0x1B889, 0x00620233)),
                                    Sion(P(196, 0x1B889, 0x00450233))};
  const std::vector<Expect> other = {Sion(P(149, 0x1B889, 0x00620233)),
                                     Sion(P(130, 0x1B889, 0x00450233))};
  ExpectWrites(hdmi, [] { sodimm200_i2c2_hdmi(0); });
  ExpectWrites(other, [] { sodimm200_i2c2_hdmi(1); });
  ExpectWrites(other, [] { sodimm200_i2c2_hdmi(5); });
}

// On and off select the same function and differ in bit 15 of the control word, 0x1B8B0 against
// 0x138B0. Set_USB returns 1 rather than a pad result, so its value is checked inside the lambda
// and the writes through ExpectWrites.
TEST_P(SpiI2cUsb, UsbOtgAndTheSwitches) {
  ExpectSteps({P(137, 0x1B8B0, 0x002F001F)}, [] { return sodimm200_usbotg(1); });
  ExpectSteps({P(137, 0x138B0, 0x002F001F)}, [] { return sodimm200_usbotg(0); });
  ExpectWrites({P(137, 0x1B8B0, 0x002F001F)}, [] { EXPECT_EQ(Set_USB(1, 2), 1u); });
  ExpectWrites({P(137, 0x1B8B0, 0x002F001F)}, [] { EXPECT_EQ(Set_USB(1, 1), 1u); });
  ExpectWrites({P(137, 0x138B0, 0x002F001F)}, [] { EXPECT_EQ(Set_USB(1, 0), 1u); });
  struct Refused {
    DWORD port;
    LONG mode;
  };
  // Refusals cover modes outside 0 to 2 on port 1, and valid modes on ports 0 and 2.
  for (Refused r : {Refused{1, 3}, Refused{1, -1}, Refused{0, 1}, Refused{2, 0}}) {
    ExpectNoWrites([r] { EXPECT_EQ(Set_USB(r.port, r.mode), 0u); });
  }
  // Both calls hand their argument back and leave the pads untouched.
  ExpectNoWrites([] {
    EXPECT_EQ(Set_GSM(7), 7u);
    EXPECT_EQ(GsmIgnition(0xFFFFFFFF), 0xFFFFFFFFu);
  });
}

INSTANTIATE_TEST_SUITE_P(Boards, SpiI2cUsb, ::testing::ValuesIn(kBoards), BoardName);

}  // namespace
}  // namespace connector_test
