// kestra id, temp, sensor, reset and watchdog, run as separate processes on
// the test's board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/processor.h"
#include "board/temperature.h"
#include "board/watchdog.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;
using kestra_test::RunKestra;
using kestra_test::ToolRun;

// RunKestra joins both streams, so the text may come from either.
bool Has(const ToolRun& r, const std::string& text) {
  return r.out.find(text) != std::string::npos;
}

TEST(SystemTool, IdShowsTheRecordOfTheBoardsProcessor) {
  const std::string dir = kestra_test::TempDirectory("board");
  const ToolRun made = RunKestra(dir, "board create " + dir + " --force --main-id 0x6905411A");
  ASSERT_EQ(made.status, 0) << made.out;
  const ToolRun id = RunKestra(dir, "id");
  EXPECT_EQ(id.status, 0) << id.out;
  EXPECT_TRUE(Has(id, "PXA270-??")) << id.out;
  EXPECT_TRUE(Has(id, "main ID register  0x6905411A")) << id.out;
  const ToolRun json = RunKestra(dir, "id --json");
  EXPECT_TRUE(Has(json, "\"module_version\": 117506560")) << json.out;
  EXPECT_EQ(RunKestra(dir, "id set-device 0011").status, 2);
  EXPECT_EQ(RunKestra(dir, "id set-device 000102030405060708090A0B0C0D0E0F").status, 0);
  EXPECT_TRUE(Has(RunKestra(dir, "id"), "platform 08090A0B0C0D0E0F"));
  EXPECT_EQ(RunKestra(dir, "board create " + dir + " --force --main-id -1").status, 2);
  // 0 is no processor's main ID, and not silently the variant's own.
  for (const char* zero : {"0", "0x0"}) {
    const ToolRun refused =
        RunKestra(dir, "board create " + dir + " --force --main-id " + std::string(zero));
    EXPECT_EQ(refused.status, 2) << zero;
    EXPECT_TRUE(Has(refused, "no processor has 0")) << refused.out;
  }
  EXPECT_TRUE(Has(RunKestra(dir, "id"), "main ID register  0x6905411A")) << "the board stays";
  std::filesystem::remove_all(dir);
}

TEST(SystemTool, TempReadsBothSourcesAndSensorSetsTheBoardTemperature) {
  kestra_test::ScopedBoard b;
  const ToolRun set = RunKestra(b.dir(), "sensor temperature -1500");
  EXPECT_EQ(set.status, 0) << set.out;
  // The tool changed the temperature in its own process, and this one sees it through the board
  // they share.
  EXPECT_EQ(board::BoardTemperature(), -1500);
  const ToolRun both = RunKestra(b.dir(), "temp --json");
  EXPECT_EQ(both.status, 0) << both.out;
  // The sources differ by rounding. The monitor's 200 steps give (105000 + 1500) / 200 = 532.5,
  // taken as 533 counts, so 105000 - 106600 = -1600. The sensor holds -1500 exactly, as three half
  // degrees.
  EXPECT_EQ(nlohmann::json::parse(both.out, nullptr, false),
            nlohmann::json::parse(R"([{"source": 0, "millidegrees": -1600},
                                      {"source": 3, "millidegrees": -1500}])"))
      << both.out;
  const ToolRun sensor = RunKestra(b.dir(), "temp sensor");
  EXPECT_EQ(sensor.out, "I2C sensor       (3): -1.500 C\n");
  // A number without a sensor behind it is a failed reading, status 1; a word that names no source
  // is a usage error, status 2.
  EXPECT_EQ(RunKestra(b.dir(), "temp 2").status, 1);
  EXPECT_EQ(RunKestra(b.dir(), "temp warm").status, 2);
  EXPECT_EQ(RunKestra(b.dir(), "sensor temperature hot").status, 2);
}

TEST(SystemTool, ResetIsRecordedAndTheWatchdogShown) {
  kestra_test::ScopedBoard b;
  const ToolRun armed = RunKestra(b.dir(), "reset --after 1000000");
  EXPECT_EQ(armed.status, 0) << armed.out;
  // 1000000 / 500000 gives a field of 2, and the time-out is one half second more: (2 + 1) x
  // 500000 = 1500000.
  EXPECT_TRUE(Has(armed, "time-out 1500000 us (WT 2)")) << armed.out;
  const ToolRun now = RunKestra(b.dir(), "reset");
  EXPECT_EQ(now.status, 0) << now.out;
  const auto resets = board::Resets();
  // Exactly one reset, caused by software: the watchdog armed by the first command must not have
  // added its own.
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].cause, board::ResetCause::kSoftware);
  const ToolRun shown = RunKestra(b.dir(), "watchdog --json");
  const nlohmann::json watchdog = nlohmann::json::parse(shown.out, nullptr, false);
  ASSERT_EQ(watchdog["resets"].size(), 1u) << shown.out;
  EXPECT_EQ(watchdog["resets"][0]["cause"], "software");
  EXPECT_EQ(RunKestra(b.dir(), "reset --after").status, 2);
  // The two options are refused together even though the value is valid.
  EXPECT_EQ(RunKestra(b.dir(), "reset --after 1 --clean").status, 2);
}

}  // namespace
