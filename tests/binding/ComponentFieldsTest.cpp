// The program's components keep every field through a save, a load and a
// clone, and every component type with fields linked into the client has a row.
#include <gtest/gtest.h>

#include "engine/Runtime.h"
#include "program/Registration.h"
#include "tests/support/EngineFieldCases.h"
#include "tests/support/FieldRoundTrip.h"

using namespace virel;
using namespace virel::test;
using nlohmann::json;

namespace {

// A row gives a type name, its field values as JSON and, for ClassBind, a third member. That row
// is the deep one: a list inside a list, a null entry after the first script, and a sceneObject
// naming "Child", which must match the name passed to FieldCaseRect.
std::vector<FieldCase> ProgramCases() {
    return {
        {"LocalizedText", {{"key", "menu.start"}}},
        {"Updater",
         {{"baseURL", "http://127.0.0.1:9000/content/"},
          {"gameScene", "Arena.virel"},
          {"development", true},
          {"enableVFS", false},
          {"tags", "level1,ui"}}},
        {"NetworkMonitor", {{"sampleTime", 2.5}}},
        {"Downloader", {{"maxDownloads", 7}, {"sampleTime", 0.25}}},
        {"InitQuillan", {{"key", "0123456789abcdef"}, {"usePdb", true}, {"debug", false}}},
        {"ClassBind",
         {{"scriptsToBind",
           {{{"classNamespace", "Game"},
             {"className", "Hero"},
             {"activeAfter", true},
             {"requireBindFields", true},
             {"useConstructor", false},
             {"fields",
              {{{"fieldType", "Number"}, {"fieldName", "hp"}, {"value", "5"}},
               {{"fieldType", "SceneObject"}, {"fieldName", "target"}, {"value", ""}, {"sceneObject", "Child"}}}}},
            nullptr}}},
         {FieldCaseRect("Child")}},
    };
}

class ProgramFieldsTest : public ::testing::TestWithParam<FieldCase> {
protected:
    // Runtime is reset on both sides of a row, so no row sees what another left. RegisterAll runs
    // again for each row and must bear repeated calls in one process.
    void SetUp() override {
        Quillan::RegisterAll();
        Runtime::Reset();
    }
    void TearDown() override { Runtime::Reset(); }
};

TEST_P(ProgramFieldsTest, EveryFieldSurvivesSaveLoadAndClone) { ExpectFieldsSurvive(GetParam()); }

// The type name becomes the test's name, so it must be unique among these rows. The rows are built
// while tests are registered, before any SetUp, so ProgramCases cannot count on RegisterAll.
INSTANTIATE_TEST_SUITE_P(Program, ProgramFieldsTest, ::testing::ValuesIn(ProgramCases()),
                         [](const auto& row) { return row.param.type; });

TEST(ProgramFieldsCoverage, EveryLinkedTypeWithFieldsHasARow) {
    // This test has no fixture, so it registers the types itself.
    Quillan::RegisterAll();
    auto rows = EngineFieldCases();
    for (auto& c : ProgramCases()) rows.push_back(c);
    ExpectEveryTypeHasARow(rows);
}

}  // namespace
