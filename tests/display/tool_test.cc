// kestra touch mask and kestra cursor, run as separate processes on the
// test's board.
#include <gtest/gtest.h>

#include "board/display_driver.h"
#include "board/touch_driver.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;
using kestra_test::RunKestra;

// Each run is a new process, so the "were masked" wording can only come from a mask that outlived
// the run before.
TEST(DisplayTool, TouchMaskSticksBetweenRunsAndTheCursorSwitches) {
  kestra_test::ScopedBoard b;
  EXPECT_EQ(RunKestra(b.dir(), "touch mask on").out, "touch events masked (were passed)\n");
  EXPECT_TRUE(board::TouchEventsMasked());
  EXPECT_EQ(RunKestra(b.dir(), "touch mask off --no-wake").out,
            "touch events passed (were masked)\n");
  // With exceptions turned off, output that is not JSON parses to a discarded value and fails the
  // comparison instead of throwing out of the test.
  EXPECT_EQ(nlohmann::json::parse(RunKestra(b.dir(), "touch mask on --json").out, nullptr, false),
            nlohmann::json({{"masked", true}, {"was_masked", false}}));
  // Status 2 answers a missing or unknown argument. Status 1, checked at the end, is for a
  // well-formed command that the display driver refused.
  EXPECT_EQ(RunKestra(b.dir(), "touch mask").status, 2);
  EXPECT_EQ(RunKestra(b.dir(), "touch tickle").status, 2);

  EXPECT_EQ(RunKestra(b.dir(), "cursor off").out, "cursor hidden\n");
  EXPECT_FALSE(board::Display().cursor_visible);
  EXPECT_EQ(nlohmann::json::parse(RunKestra(b.dir(), "cursor on --json").out, nullptr, false),
            nlohmann::json({{"cursor_visible", true}}));
  EXPECT_TRUE(board::Display().cursor_visible);
  EXPECT_EQ(RunKestra(b.dir(), "cursor blink").status, 2);
  board::SetFault(board::kFaultDisplayEscapesRefused, true);
  EXPECT_EQ(RunKestra(b.dir(), "cursor off").status, 1);
}

}  // namespace
