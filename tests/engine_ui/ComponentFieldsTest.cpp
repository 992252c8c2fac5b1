// Every engine component keeps every field through a save, a load and a clone.
#include <gtest/gtest.h>

#include "engine/Runtime.h"
#include "engine/ui/Screen.h"
#include "tests/support/EngineFieldCases.h"
#include "tests/support/FieldRoundTrip.h"

using namespace virel;
using namespace virel::test;

namespace {

// Resets on both sides of a row, so no object outlives its test, and fixes the screen size that
// layouts depend on.
class ComponentFieldsTest : public ::testing::TestWithParam<FieldCase> {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
    }
    void TearDown() override { Runtime::Reset(); }
};

TEST_P(ComponentFieldsTest, EveryFieldSurvivesSaveLoadAndClone) { ExpectFieldsSurvive(GetParam()); }

// The row's type becomes the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Engine, ComponentFieldsTest, ::testing::ValuesIn(EngineFieldCases()),
                         [](const auto& row) { return row.param.type; });

TEST(ComponentFieldsCoverage, EveryEngineTypeWithFieldsHasARow) { ExpectEveryTypeHasARow(EngineFieldCases()); }

}  // namespace
