// The recipe check at test time: every step of every connector recipe on
// every table and revision whose pad cannot carry its code, each listed with
// the wiring fact that explains it. An unexplained step fails here (and the
// library's build stops on it).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "connector/recipe_check.h"

namespace {

using namespace kestra::connector::check;

const char* KindName(GapKind k) {
  switch (k) {
    case GapKind::kNoPad:
      return "no pad";
    case GapKind::kNotServed:
      return "function not on the pad";
    case GapKind::kNotRouted:
      return "pad not a select-input candidate";
    case GapKind::kOtherInstance:
      return "function of another port";
    default:
      return "none";
  }
}

TEST(RecipeCheck, EveryGapIsExplainedByTheWiring) {
  std::set<std::size_t> used;
  ForEachGap([&](const Gap& g) {
    const std::size_t why = ExplanationOf(g);
    const std::string where =
        std::string("table ") + g.table + (g.rewired ? " rewired" : "") + ", " + g.demand.recipe +
        " step " + std::to_string(g.demand.step) + ", " +
        (kestra::connector::IsSlotTarget(g.demand.target) ? "slot " : "pin ") +
        std::to_string(kestra::connector::TargetNumber(g.demand.target)) + ": " + KindName(g.kind);
    if (why == kNotFound) {
      ADD_FAILURE() << where << " (code 0x" << std::hex << g.demand.code << ")";
    } else {
      used.insert(why);
      std::printf("%s -- %s\n", where.c_str(), kExpectedGaps[why].why);
    }
  });
  // Every listed explanation still matches a gap: a mended table or recipe
  // takes its entry out of the list.
  for (std::size_t i = 0; i < Count(kExpectedGaps); ++i) {
    EXPECT_EQ(used.count(i), 1u) << "no gap left for: " << kExpectedGaps[i].why;
  }
  EXPECT_EQ(UnexplainedGapCount(), 0u);
}

// The check tells the kinds of gap apart on a pad of table U.
TEST(RecipeCheck, FindsAStepWhosePadLacksTheFunction) {
  const Board& u = kBoards[0];
  const WORD slot35 = PinSlot(u, 35);
  EXPECT_EQ(Serve(u, slot35, 0x00420207), GapKind::kNone);  // COM1 transmit, UART 2
  // A UART 3 transmit request would take UART 2's slot there and look served.
  EXPECT_EQ(Serve(u, slot35, 0x00420307), GapKind::kOtherInstance);
  EXPECT_EQ(Serve(u, slot35, 0x00420121), GapKind::kNotServed);  // no CAN there
  EXPECT_EQ(Serve(u, 0, 0x00420207), GapKind::kNoPad);
  EXPECT_EQ(Serve(u, slot35, 0x0026000B), GapKind::kNone);
}

}  // namespace
