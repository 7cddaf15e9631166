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

// Checks the power commands of the tool from the outside, by exit status, printed text and JSON,
// and by reading the board directly afterwards. Each call starts a new process, so the board is
// what links one command to the next: a rate, a fault or a backlight level set by one run is what
// the following run finds.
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
    // In bypass the regulator field holds 31, which computes to 700 + 31 * 25 = 1475 mV, above the
    // rail's maximum. The rail really delivers the 1175 mV of its supply.
    EXPECT_EQ(r["programmed"], 1475);
    EXPECT_EQ(r["delivered"], 1175);
  }
  // Without this check a list lacking the rail would pass, as the loop would compare nothing.
  EXPECT_TRUE(found) << before.dump();
  const ToolRun opp = Kestra("opp set 996000000 --json");
  EXPECT_EQ(opp.status, 0) << opp.out;
  const nlohmann::json moved = nlohmann::json::parse(opp.out, nullptr, false);
  // The result is the rate found on entry, not the one reached.
  EXPECT_EQ(moved["result"], 792000000u) << opp.out;
  EXPECT_EQ(moved["cpu"], 996000000u);
  EXPECT_EQ(moved["arm_mv"], 1225);
  EXPECT_EQ(moved["guard_violations"], 0);
  const ToolRun after = Kestra("rails");
  EXPECT_NE(after.out.find("VDD_Core"), std::string::npos);
  // The core supply sits 125 mV above the ARM regulator: 1225 + 125 = 1350.
  EXPECT_NE(after.out.find("1350 mV"), std::string::npos) << after.out;
  const ToolRun off = Kestra("opp off");
  EXPECT_EQ(off.status, 0) << off.out;
  EXPECT_EQ(board::CpuClockHz(), 24000000u);
  const ToolRun log = Kestra("power-log --violations");
  EXPECT_EQ(log.status, 0) << log.out;
  EXPECT_EQ(log.out, "guard violations: 0\n");
  EXPECT_NE(Kestra("power-log").out.find("power-off"), std::string::npos);
}

TEST_F(PowerToolTest, RefusalsAndBadArgumentsFail) {
  // Rates 1 to 8 are refused as divider counts, which is a failed request and not a bad argument.
  EXPECT_EQ(Kestra("opp set 5").status, 1);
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
  // The level has 255 steps: 50 * 255 / 100 is cut to 127, and 127 * 100 / 255 is cut to 49 on the
  // way back.
  EXPECT_EQ(board::Backlight().level, 127u);
  EXPECT_EQ(Kestra("backlight get").out, "49 %\n");
  const ToolRun status = Kestra("backlight status --json");
  EXPECT_EQ(status.status, 0) << status.out;
  EXPECT_EQ(nlohmann::json::parse(status.out, nullptr, false)["level"], nullptr) << status.out;
  Kestra("board fault backlight-absent on");
  EXPECT_EQ(Kestra("backlight get").status, 1);
}

}  // namespace
