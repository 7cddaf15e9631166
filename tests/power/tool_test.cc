// kestra rails, opp and backlight, run as separate processes on the test's
// board.
#include <string>

#include "board/backlight_driver.h"
#include "board/board.h"
#include "board/power_supply.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;
using kestra_test::RunKestra;
using kestra_test::ToolRun;

// Each Kestra call runs a separate process on board_'s directory, so a change made by one command
// is still there for the next, and the test reads the same board directly through calls such as
// board::CpuClockHz(). The order of commands within a test therefore matters.
class PowerToolTest : public ::testing::Test {
 protected:
  kestra_test::ScopedBoard board_;
  ToolRun Kestra(const std::string& args) { return RunKestra(board_.dir(), args); }
};

TEST_F(PowerToolTest, OppMovesTheCpuAndRailsShowWhatTheModuleDelivers) {
  EXPECT_EQ(Kestra("rails --json").status, 0);
  const nlohmann::json before = kestra_test::KestraJson(board_.dir(), "rails --json");
  bool found = false;
  for (const nlohmann::json& r : before) {
    if (r["name"] != "VDD_ARM_CAP") continue;
    found = true;
    EXPECT_EQ(r["kind"], 259);
    EXPECT_EQ(r["min"], 800);
    EXPECT_EQ(r["max"], 1300);
    EXPECT_EQ(r["step"], 25);
    // The core regulator starts in bypass, so the two voltages differ. Its field of 31 reads as
    // 1475 mV (18 is 1150 mV, plus 13 steps of 25), above the rail's maximum, while the core gets
    // the PMIC rail's 1175 mV.
    EXPECT_EQ(r["programmed"], 1475);
    EXPECT_EQ(r["delivered"], 1175);
  }
  EXPECT_TRUE(found) << before.dump();
  const ToolRun opp = Kestra("opp set 996000000 --json");
  EXPECT_EQ(opp.status, 0) << opp.out;
  const nlohmann::json moved = nlohmann::json::parse(opp.out, nullptr, false);
  // The result is the rate found on entry, not the one asked for; the new rate is in "cpu".
  EXPECT_EQ(moved["result"], 792000000u) << opp.out;
  EXPECT_EQ(moved["cpu"], 996000000u);
  EXPECT_EQ(moved["arm_mv"], 1225);
  EXPECT_EQ(moved["guard_violations"], 0);
  const ToolRun after = Kestra("rails");
  EXPECT_NE(after.out.find("VDD_Core"), std::string::npos);
  EXPECT_NE(after.out.find("1350 mV"), std::string::npos) << after.out;
  const ToolRun off = Kestra("opp off");
  EXPECT_EQ(off.status, 0) << off.out;
  EXPECT_EQ(board::CpuClockHz(), 24000000u);
  // The log outlives the process that caused its events: the power-off found below happened in the
  // earlier "opp off" run.
  const ToolRun log = Kestra("power-log --violations");
  EXPECT_EQ(log.status, 0) << log.out;
  EXPECT_EQ(log.out, "guard violations: 0\n");
  EXPECT_NE(Kestra("power-log").out.find("power-off"), std::string::npos);
}

// Every rail of both arrangements as the rail table gives it: name, kind,
// limits, step and where its voltage is programmed; 'mx6x' answers with its
// constants where it has no adjustable rail.
TEST(PowerRailsTool, EveryRailOfBothArrangements) {
  struct Row {
    const char* name;
    int kind;
    int min, max, step;
    const char* reg;
    const char* reg_mx6x;
    // Compared only where the chosen register text is "constant"; -1 marks rows that have no such
    // text in either arrangement.
    int constant;  // what a rail answers where its register is "constant"
  };
  // Order is part of the check, since a row's index must equal the rail's number. Names cannot
  // serve as keys because "1V8 (wireless)" appears twice.
  const Row rows[] = {
      {"Power", 256, 3300, 3300, 1, "constant", "constant", 3300},
      {"VDD_Core", 257, 1050, 1400, 25, "I2C 0x10 reg 0x20", "I2C 0x64 reg 0x36", -1},
      {"VDD_SOC", 257, 1275, 1400, 25, "I2C 0x10 reg 0x2E", "I2C 0x64 reg 0x36 (read only)", -1},
      {"VDD_HIGH", 257, 2800, 3300, 50, "I2C 0x10 reg 0x35", "constant", 3300},
      {"VDD_RAM", 257, 1300, 1575, 25, "I2C 0x10 reg 0x3C", "I2C 0x64 reg 0x37", -1},
      {"3V3_AUX (unused)", 257, 400, 3300, 50, "I2C 0x10 reg 0x4A", "constant", 0},
      {"VDD_USB", 258, 5000, 5150, 50, "constant", "constant", 5000},
      {"LDO1 (rgmii)", 259, 1100, 1550, 50, "I2C 0x10 reg 0x6C", "constant", 0},
      {"1V1 (sata,pcie,hdmi)", 259, 1000, 1300, 50, "I2C 0x10 reg 0x6D", "constant", 0},
      {"1V8 (wireless)", 259, 1800, 2000, 100, "I2C 0x10 reg 0x6E", "constant", 0},
      {"1V8 (wireless)", 259, 1800, 2000, 100, "I2C 0x10 reg 0x6F", "constant", 0},
      {"3V3 (audio-codec)", 259, 2800, 3300, 100, "I2C 0x10 reg 0x70", "constant", 0},
      {"VDD_ARM_CAP", 259, 800, 1300, 25, "", "", -1},
      {"VDD_SOC_CAP", 259, 800, 1300, 25, "", "", -1},
  };
  for (const bool mx6x : {false, true}) {
    SCOPED_TRACE(mx6x ? "mx6x" : "mx6u");
    board::BoardConfig config;
    if (mx6x) config.variant = 0x6D783678;
    // A board of its own for each pass, because the variant has to be in the configuration before
    // the board is built.
    kestra_test::ScopedBoard board(config);
    const nlohmann::json rails = kestra_test::KestraJson(board.dir(), "rails --json");
    // Stops the test on a wrong count, so that rails[i] below never indexes past the end.
    ASSERT_EQ(rails.size(), std::size(rows)) << rails.dump();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      const nlohmann::json& j = rails[i];
      EXPECT_EQ(j["number"], i);
      EXPECT_EQ(j["name"], r.name) << i;
      EXPECT_EQ(j["kind"], r.kind) << i;
      EXPECT_EQ(j["min"], r.min) << i;
      EXPECT_EQ(j["max"], r.max) << i;
      EXPECT_EQ(j["step"], r.step) << i;
      const char* reg = mx6x ? r.reg_mx6x : r.reg;
      if (*reg != 0) {
        EXPECT_EQ(j["register"], reg) << i;
      }
      // VDD_HIGH, for example, is compared with 3300 only on 'mx6x'; on the other arrangement it
      // has an I2C register and its programmed voltage is not checked.
      if (std::string(reg) == "constant") {
        EXPECT_EQ(j["programmed"], r.constant) << i;
      }
    }
  }
}

TEST_F(PowerToolTest, RefusalsAndBadArgumentsFail) {
  // Status 1 is a well-formed request that could not be carried out, here a rate in the refused
  // range 1 to 8; status 2, below, is a bad command line.
  EXPECT_EQ(Kestra("opp set 5").status, 1);
  // The fault stays on for the later commands; without the supply chip the voltage cannot be
  // raised, so the clock stays at 792 MHz.
  Kestra("board fault pmic-absent on");
  EXPECT_EQ(Kestra("opp set 996000000").status, 1);
  EXPECT_EQ(board::CpuClockHz(), 792000000u);
  for (const char* bad :
       {"opp", "opp set", "opp set fast", "opp off 3", "rails 1", "backlight", "backlight set",
        "backlight set 101", "backlight get 1", "backlight get --store"}) {
    EXPECT_EQ(Kestra(bad).status, 2) << bad;
  }
}

TEST_F(PowerToolTest, BacklightGetSetAndStatus) {
  const ToolRun set = Kestra("backlight set 50 --json");
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(nlohmann::json::parse(set.out, nullptr, false), nlohmann::json({{"previous", 100}}));
  // The numbers fit a scale of 255 rounded down both ways: 50 % gives 127.5, kept as 127, and 127
  // reads back as 49.8, shown as 49 %.
  EXPECT_EQ(board::Backlight().level, 127u);
  EXPECT_EQ(Kestra("backlight get").out, "49 %\n");
  const ToolRun status = Kestra("backlight status --json");
  EXPECT_EQ(status.status, 0) << status.out;
  EXPECT_EQ(nlohmann::json::parse(status.out, nullptr, false)["level"], nullptr) << status.out;
  Kestra("board fault backlight-absent on");
  EXPECT_EQ(Kestra("backlight get").status, 1);
}

}  // namespace
