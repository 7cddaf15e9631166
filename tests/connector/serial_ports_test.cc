// The COM and CAN port configurators on every table and revision: the pads
// each visits, pad control before function, in the order of the port's
// recipe, with the UART of the processor family.
#include "connector_support.h"

namespace connector_test {
namespace {

constexpr std::uint32_t kOut = 0x170B0;
constexpr std::uint32_t kIn = 0x11080;

class SerialPorts : public ConnectorBoard {
 protected:
  // The UART behind a COM port: byte 1 of its codes.
  std::uint32_t Uart(std::uint32_t com) const {
    static const std::uint32_t qu[] = {0, 2, 1, 4, 3};
    static const std::uint32_t x[] = {0, 1, 5, 2, 0};
    return (wiring().TableX() ? x : qu)[com] << 8;
  }
  std::uint32_t Txd(std::uint32_t com) const { return 0x00420007 | Uart(com); }
  std::uint32_t Rxd(std::uint32_t com) const { return 0x00220007 | Uart(com); }
  std::uint32_t Rts(std::uint32_t com) const { return 0x00460007 | Uart(com); }
  std::uint32_t Cts(std::uint32_t com) const { return 0x00260007 | Uart(com); }
  // Older DualLite/Solo and Quad/Dual modules wire the COM1 and COM2
  // handshake pins to pads that cannot carry them.
  bool HandshakeDiverted() const { return !wiring().TableX() && GetParam().revision < 3; }
};

TEST_P(SerialPorts, Com1OnAndRelease) {
  const auto on = std::vector<Expect>{P(35, kOut, Txd(1)), P(27, kOut, kGpioIn),
                                      P(23, kOut, kGpioIn), P(33, kIn, Rxd(1))} +
                  Pins({25, 29, 31, 37}, kIn, kGpioIn);
  const auto release = Pins({35, 27, 23, 33, 25, 29, 31, 37}, kIn, kGpioIn);
  ExpectSteps(on, [] { return sodimm200_com1(1); });
  ExpectSteps(on, [] { return sodimm200_com1(5); });  // any mode but 0 switches it on
  ExpectSteps(release, [] { return sodimm200_com1(0); });
}

TEST_P(SerialPorts, Com2Modes) {
  const auto on = std::vector<Expect>{P(38, kOut, Txd(2)), P(34, kOut, kGpioIn), P(36, kIn, Rxd(2)),
                                      P(32, kIn, kGpioIn)};
  const auto release = Pins({38, 34, 36, 32}, kIn, kGpioIn);
  ExpectSteps(on, [] { return sodimm200_com2(1); });
  ExpectSteps(Pins({38, 34, 36, 32}, kNone, kGpioLow), [] { return sodimm200_com2(2); });
  for (DWORD mode : {0u, 3u, 0xFFFFFFFFu}) {
    ExpectSteps(release, [mode] { return sodimm200_com2(mode); });
  }
}

TEST_P(SerialPorts, Com3AndCom4) {
  ExpectSteps({P(21, kOut, Txd(3)), P(19, kIn, Rxd(3))}, [] { return sodimm200_com3(1); });
  ExpectSteps(Pins({21, 19}, kIn, kGpioIn), [] { return sodimm200_com3(0); });
  if (wiring().TableX()) {
    // SoloX modules have no fourth port on these pins.
    ExpectNoWrites([] { sodimm200_com4(1); });
    ExpectNoWrites([] { sodimm200_com4(0); });
    return;
  }
  ExpectWrites({P(165, kOut, Txd(4)), P(167, kIn, Rxd(4))}, [] { sodimm200_com4(1); });
  ExpectWrites(Pins({165, 167}, kIn, kGpioIn), [] { sodimm200_com4(0); });
}

TEST_P(SerialPorts, CanPorts) {
  ExpectSteps({P(99, 0x1B020, 0x00420121), P(97, 0x1B020, 0x00220121)},
              [] { return sodimm200_can1(1); });
  ExpectSteps(Pins({99, 97}, kNone, kGpioIn), [] { return sodimm200_can1(0); });
  ExpectSteps({P(103, 0x1B020, 0x00420221), P(101, 0x1B020, 0x00220221)},
              [] { return sodimm200_can2(7); });
  ExpectSteps(Pins({103, 101}, kNone, kGpioIn), [] { return sodimm200_can2(0); });
}

TEST_P(SerialPorts, Com1ExRoutesTheHandshakeWherePinsAllowIt) {
  ExpectWrites({P(35, kOut, Txd(1)), P(33, kIn, Rxd(1))},
               [] { EXPECT_EQ(sodimm200_com1ex(0), 0u); });
  std::vector<Expect> all = {P(35, kOut, Txd(1))};
  all.push_back(HandshakeDiverted() ? S(157, kOut, kGpioHigh) : P(27, kOut, Rts(1)));
  all.push_back(P(23, kOut, kGpioHigh));
  all.push_back(P(33, kIn, Rxd(1)));
  all.push_back(HandshakeDiverted() ? S(156, kIn, kGpioIn) : P(25, kIn, Cts(1)));
  all = all + Pins({29, 31, 37}, kIn, kGpioIn);
  const DWORD mask = HandshakeDiverted() ? 0 : 3;
  ExpectWrites(all, [mask] { EXPECT_EQ(sodimm200_com1ex(0x3F), mask); });
  // Flag bits above 5 are ignored.
  ExpectWrites({P(35, kOut, Txd(1)), P(33, kIn, Rxd(1))},
               [] { EXPECT_EQ(sodimm200_com1ex(0xFFFFFFC0), 0u); });
}

TEST_P(SerialPorts, Com2ExAndCom3Ex) {
  std::vector<Expect> com2 = {P(38, kOut, Txd(2))};
  com2.push_back(HandshakeDiverted() ? S(159, kOut, kGpioHigh) : P(34, kOut, Rts(2)));
  com2.push_back(P(36, kIn, Rxd(2)));
  com2.push_back(HandshakeDiverted() ? S(158, kIn, kGpioIn) : P(32, kIn, Cts(2)));
  const DWORD mask = HandshakeDiverted() ? 0 : 3;
  ExpectWrites(com2, [mask] { EXPECT_EQ(sodimm200_com2ex(0x7), mask); });
  // The COM3 mask reports the lines attempted, whatever the pads accept.
  ExpectWrites({P(21, kOut, Txd(3)), P(65, kOut, Rts(3)), P(19, kIn, Rxd(3)), P(63, kIn, Cts(3))},
               [] { EXPECT_EQ(sodimm200_com3ex(6), 3u); });
  ExpectWrites({P(21, kOut, Txd(3)), P(19, kIn, Rxd(3))},
               [] { EXPECT_EQ(sodimm200_com3ex(0x1), 0u); });
}

INSTANTIATE_TEST_SUITE_P(Boards, SerialPorts, ::testing::ValuesIn(kBoards), BoardName);

}  // namespace
}  // namespace connector_test
