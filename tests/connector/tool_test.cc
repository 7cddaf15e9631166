// kestra iface and kestra board-setup, run as separate processes on the
// test's board; the pad state they leave is read back from the board.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/memory_map.h"
#include "connector_support.h"
#include "support/tool_run.h"

namespace connector_test {
namespace {

using kestra_test::ToolRun;

ToolRun Kestra(const std::string& board_dir, const std::string& args) {
  return kestra_test::RunKestra(board_dir, args);
}

class IfaceTool : public ::testing::Test {
 protected:
  kestra_test::ScopedBoard board_{{kMx6q, 3}};
  Wiring wiring_{kMx6q, 3};
};

TEST_F(IfaceTool, SwitchesAPortAndReportsTheResult) {
  const ToolRun on = Kestra(board_.dir(), "iface com1 ex 6");
  ASSERT_EQ(on.status, 0) << on.out;
  // The routed lines, then each pin routed with its new function.
  EXPECT_EQ(on.out.rfind("routed 0x3 rts cts\n", 0), 0u) << on.out;
  EXPECT_NE(on.out.find("pin 33  UART2 RX_DATA (ALT1)"), std::string::npos) << on.out;
  EXPECT_NE(on.out.find("pin 35  UART2 TX_DATA (ALT1)"), std::string::npos) << on.out;
  // The receive line is on its UART function now, as kestra pins shows.
  const PadRegs pin33 = wiring_.Pin(33);
  EXPECT_EQ(sim::board::Peek32(pin33.mux) & 7, 1u);
  // kestra pins names what each pin carries now: the receive pad is the one
  // the UART's select-input register takes, the transmit pad the other.
  const ToolRun pins = Kestra(board_.dir(), "pins");
  auto line_of = [&](const char* pin) {
    const std::size_t at = pins.out.find(std::string("\n") + pin + " ");
    return at == std::string::npos ? std::string()
                                   : pins.out.substr(at + 1, pins.out.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line_of("33").find("UART2 RX_DATA"), std::string::npos) << pins.out;
  EXPECT_NE(line_of("35").find("UART2 TX_DATA"), std::string::npos) << pins.out;
  EXPECT_NE(line_of("19").find("GPIO4 IO07"), std::string::npos) << pins.out;

  const ToolRun off = Kestra(board_.dir(), "iface com1 off");
  ASSERT_EQ(off.status, 0) << off.out;
  EXPECT_EQ(sim::board::Peek32(pin33.mux) & 7, 5u);
  const ToolRun sdmmc = Kestra(board_.dir(), "iface sdmmc on");
  EXPECT_EQ(sdmmc.out.rfind("0x03620229\n", 0), 0u) << sdmmc.out;
  EXPECT_NE(sdmmc.out.find("pin 47  SD2 CLK (ALT0)"), std::string::npos) << sdmmc.out;
  // Again: the pins already carry their functions, and the report says so.
  const ToolRun again = Kestra(board_.dir(), "iface sdmmc on");
  EXPECT_NE(again.out.find("no pin changed"), std::string::npos) << again.out;
}

TEST_F(IfaceTool, RefusesWhatNoConfiguratorTakes) {
  for (const char* args : {"iface", "iface com5 on", "iface com1 maybe", "iface com4 ex 6",
                           "iface display on 20", "iface spi 3", "iface spi 2 0x10",
                           "iface spi 2 off", "iface bus ex 1 2", "iface sdmmc on x"}) {
    const ToolRun r = Kestra(board_.dir(), args);
    EXPECT_NE(r.status, 0) << args << ": " << r.out;
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("usage"), std::string::npos) << args << ": " << r.out;
  }
}

TEST_F(IfaceTool, BoardSetupUsesTheBoardsVariantAndVersion) {
  const ToolRun r = Kestra(board_.dir(), "board-setup");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("'mx6q'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x07010300"), std::string::npos) << r.out;
  // The revision-3 wiring: pin 201 is slot 180, whose pad control the
  // set-up writes last with 0x13080.
  EXPECT_EQ(sim::board::Peek32(wiring_.Slot(180).control), 0x13080u);
  EXPECT_EQ(sim::board::Peek32(wiring_.Slot(113).control), 0x1F888u);
}

}  // namespace
}  // namespace connector_test
