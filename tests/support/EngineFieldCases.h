/*
 * Supplies the rows that the round-trip check works through: for each engine component type, JSON
 * that sets its fields to values other than the defaults. ExpectFieldsSurvive compares a row's
 * keys with the type's own field table, so a field added to a component needs a value here. The
 * helpers build child objects in scene-file form for rows whose fields refer to other objects by
 * path.
 */
#pragma once
// The field-table rows of the engine's component types (see FieldRoundTrip.h).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/FieldRoundTrip.h"

namespace virel::test {

// A reference field finds its object by path below the host, so names must agree: "Fill Area/Fill"
// needs a child "Fill Area" that itself holds "Fill".
inline nlohmann::json FieldCaseRect(const std::string& name, nlohmann::json children = nlohmann::json::array()) {
    return {{"name", name}, {"transform", {{"type", "RectTransform"}}}, {"children", std::move(children)}};
}

inline nlohmann::json FieldCaseWith(nlohmann::json object, const std::string& type) {
    // The nested braces make an array holding one object, as in [{"type": "Scrollbar"}].
    object["components"] = {{{"type", type}}};
    return object;
}

// These fractions are exact in binary, so they compare equal after passing through float and back
// to JSON.
inline const nlohmann::json kFieldCaseColor = {{"color", {0.5, 0.25, 1, 0.75}}, {"raycastTarget", false}};

inline nlohmann::json FieldCaseMerge(nlohmann::json a, const nlohmann::json& b) {
    // On a key in both, b's value wins; a is a copy, so the shared colour constant stays
    // unchanged.
    a.update(b);
    return a;
}

// One row per engine component type with fields.
inline std::vector<FieldCase> EngineFieldCases() {
    // Values must also agree with each other, or a setter may change them: Slider's 4 is whole and
    // within 1 to 9, and Scrollbar's 0.75 is one of its five steps (0, 0.25, 0.5, 0.75, 1).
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
        {"Graphic", kFieldCaseColor},
        {"Image", kFieldCaseColor},
        {"Text", FieldCaseMerge(kFieldCaseColor, {{"text", "确定"}, {"fontSize", 20}, {"alignment", "MiddleCenter"}})},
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
         {FieldCaseRect("Fill Area", {FieldCaseRect("Fill")}), FieldCaseRect("Handle Area", {FieldCaseRect("Handle")})}},
        {"Scrollbar",
         {{"interactable", false},
          {"value", 0.75},
          {"size", 0.5},
          {"numberOfSteps", 5},
          {"handleRect", "Sliding Area/Handle"},
          {"direction", "TopToBottom"}},
         {FieldCaseRect("Sliding Area", {FieldCaseRect("Handle")})}},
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
         {FieldCaseRect("Viewport", {FieldCaseRect("Content")}), FieldCaseWith(FieldCaseRect("HBar"), "Scrollbar"),
          FieldCaseWith(FieldCaseRect("VBar"), "Scrollbar")}},
    };
}

}  // namespace virel::test
