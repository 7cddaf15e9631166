// The recipe check at build time: a recipe step whose code no pad serves,
// and that the wiring does not explain, stops the build. The connector tests
// list each such step.
#include "connector/recipe_check.h"

namespace kestra::connector::check {
namespace {

static_assert(UnexplainedGapCount() == 0,
              "a connector recipe selects a code its pad does not serve; run test_connector "
              "(RecipeCheck) for the list");

}  // namespace
}  // namespace kestra::connector::check
