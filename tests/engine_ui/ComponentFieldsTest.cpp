// Every engine component keeps every field through a save, a load and a clone.
#include <gtest/gtest.h>

#include <set>

#include "engine/Runtime.h"
#include "engine/ui/Screen.h"
#include "tests/support/FieldRoundTrip.h"

using namespace virel;
using namespace virel::test;
using nlohmann::json;

namespace {

json Rect(const std::string& name, json children = json::array()) {
    return {{"name", name}, {"transform", {{"type", "RectTransform"}}}, {"children", std::move(children)}};
}

json WithComponent(json object, const std::string& type) {
    object["components"] = {{{"type", type}}};
    return object;
}

const json kColor = {{"color", {0.5, 0.25, 1, 0.75}}, {"raycastTarget", false}};

json Merge(json a, const json& b) {
    a.update(b);
    return a;
}

std::vector<FieldCase> EngineCases() {
    return {
        {"Transform", {{"position", {1.5, -2, 3}}, {"rotation", {0.5, 0.5, 0.5, 0.5}}, {"scale", {2, 3, 4}}}},
        {"RectTransform",
         {{"position", {8, 4, 3}},
          {"rotation", {0.5, 0.5, 0.5, 0.5}},
          {"scale", {2, 3, 4}},
          {"anchorMin", {0.25, 0.25}},
          {"anchorMax", {0.75, 0.75}},
          {"pivot", {0, 1}},
          {"sizeDelta", {40, 20}},
          {"anchoredPosition", {8, 4}}}},
        {"Canvas", {{"sortingOrder", 3}, {"scaleFactor", 2.5}}},
        {"CanvasScaler",
         {{"referenceResolution", {1024, 768}},
          {"matchWidthOrHeight", 0.5},
          {"scaleFactor", 2},
          {"uiScaleMode", "ConstantPixelSize"},
          {"screenMatchMode", "Expand"}}},
        {"Graphic", kColor},
        {"Image", kColor},
        {"Text", Merge(kColor, {{"text", "确定"}, {"fontSize", 20}, {"alignment", "MiddleCenter"}})},
        {"Selectable", {{"interactable", false}}},
        {"Button", {{"interactable", false}}},
        {"Slider",
         {{"interactable", false},
          {"fillRect", "Fill Area/Fill"},
          {"handleRect", "Handle Area/Handle"},
          {"direction", "BottomToTop"},
          {"minValue", 1},
          {"maxValue", 9},
          {"wholeNumbers", true},
          {"value", 4}},
         {Rect("Fill Area", {Rect("Fill")}), Rect("Handle Area", {Rect("Handle")})}},
        {"Scrollbar",
         {{"interactable", false},
          {"value", 0.75},
          {"size", 0.5},
          {"numberOfSteps", 5},
          {"handleRect", "Sliding Area/Handle"},
          {"direction", "TopToBottom"}},
         {Rect("Sliding Area", {Rect("Handle")})}},
        {"ScrollPane",
         {{"content", "Viewport/Content"},
          {"viewport", "Viewport"},
          {"horizontalScrollbar", "HBar"},
          {"verticalScrollbar", "VBar"},
          {"horizontalScrollbarVisibility", "AutoHide"},
          {"verticalScrollbarVisibility", "AutoHideAndExpandViewport"},
          {"horizontalScrollbarSpacing", 2},
          {"verticalScrollbarSpacing", 3},
          {"horizontal", false},
          {"vertical", false},
          {"elasticity", 0.25},
          {"inertia", false},
          {"decelerationRate", 0.5},
          {"scrollSensitivity", 2},
          {"movementType", "Clamped"}},
         {Rect("Viewport", {Rect("Content")}), WithComponent(Rect("HBar"), "Scrollbar"),
          WithComponent(Rect("VBar"), "Scrollbar")}},
    };
}

class ComponentFieldsTest : public ::testing::TestWithParam<FieldCase> {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
    }
    void TearDown() override { Runtime::Reset(); }
};

TEST_P(ComponentFieldsTest, EveryFieldSurvivesSaveLoadAndClone) { ExpectFieldsSurvive(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Engine, ComponentFieldsTest, ::testing::ValuesIn(EngineCases()),
                         [](const auto& info) { return info.param.type; });

// A type that gains a field table gains a row above.
TEST(ComponentFieldsCoverage, EveryEngineTypeWithFieldsHasARow) {
    std::set<std::string> rows;
    for (auto& c : EngineCases()) rows.insert(c.type);
    for (auto& name : ComponentRegistry::Names()) {
        auto c = ComponentRegistry::Create(name);
        if (c && c->Fields() && !c->Fields()->Names().empty()) EXPECT_TRUE(rows.count(name)) << name;
    }
}

}  // namespace
