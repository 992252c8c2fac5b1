/*
 * Answers where a graphic is on the screen and whether a point hits it, and describes the stored
 * fields of graphics and texts. The geometry is delegated to RectTransformUtility with the
 * object's own transform. Text chains its field table to the one of Graphic and keeps its revision
 * in step with both reads and copies.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/SceneObject.h"

namespace virel {

RectTransform* Graphic::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

Rect Graphic::screenRect() const { return RectTransformUtility::ScreenRect(transform()); }

// The test is made in the rectangle's local space, so a rotated graphic is not hit in the empty
// corners of its screenRect. Without a RectTransform nothing is hit. raycastTarget is not
// consulted here.
bool Graphic::Raycast(Vector2 screenPoint) const {
    RectTransform* rt = rectTransform();
    return rt && RectTransformUtility::RectangleContainsScreenPoint(*rt, screenPoint);
}

const FieldTable* Graphic::Fields() const {
    static const FieldTable table{
        nullptr,
        {FieldEntry{"color",
                    [](Component& c, const nlohmann::json& v, const FieldReading&) {
                        if (!v.is_array() || (v.size() != 3 && v.size() != 4))
                            throw std::runtime_error("field \"color\" must be [r, g, b] or [r, g, b, a]");
                        // Three numbers give an opaque colour: [1, 0, 0] becomes 1, 0, 0, 1. An
                        // element that is not a number throws before the assignment, so the old
                        // colour stays.
                        static_cast<Graphic&>(c).color = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                                                          v.size() == 4 ? v[3].get<float>() : 1.0f};
                    },
                    [](const Component& c, nlohmann::json& fields) {
                        const Color& k = static_cast<const Graphic&>(c).color;
                        fields["color"] = {k.r, k.g, k.b, k.a};
                    },
                    [](Component& c, const Component& s) {
                        static_cast<Graphic&>(c).color = static_cast<const Graphic&>(s).color;
                    }}
             .Kind("[r, g, b] or [r, g, b, a], each 0 to 1")
             .About("The colour the graphic is drawn in (an image's fill, a text's letters)."),
         fields::Bool("raycastTarget", &Graphic::raycastTarget).About("Whether pointer input hits this graphic.")}};
    return &table;
}

Text::Text() = default;

void Text::setText(std::string value) {
    // An equal text leaves the revision alone, which spares a renderer a needless redraw.
    if (value == text_) return;
    text_ = std::move(value);
    ++revision_;
}

const FieldTable* Text::Fields() const {
    // Built once, by the first Text that asks. It uses this just to reach the base table, which is
    // static too, so the stored pointer stays valid.
    static const FieldTable table = [this] {
        FieldTable t;
        t.base = Graphic::Fields();
        auto text = fields::String<Text>("text", &Text::text_).About("The text shown.");
        // Through setText, so the revision counts the change.
        text.read = [](Component& c, const nlohmann::json& v, const FieldReading&) {
            static_cast<Text&>(c).setText(v.get<std::string>());
        };
        t.entries = {std::move(text), fields::Int("fontSize", &Text::fontSize).About("Letter size in canvas units."),
                     fields::Enum("alignment", &Text::alignment,
                                  {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                   "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"}).About("Where the text sits in its rectangle.")};
        // A copy does not pass through the read function above, so the revision is raised here,
        // even when the texts are equal.
        t.afterCopy = [](Component& c, const Component&) { ++static_cast<Text&>(c).revision_; };
        return t;
    }();
    return &table;
}

// A rotated mask gives its bounding box; an object without a RectTransform gives an empty
// rectangle.
Rect RectMask2D::screenRect() const { return RectTransformUtility::ScreenRect(transform()); }

}  // namespace virel
