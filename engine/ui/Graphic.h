#pragma once
// Visible controls: the base Graphic (colour, raycast target), a plain
// rectangle (Image), text (Text) and a rectangular clip for descendants
// (RectMask2D). Graphics are what the pointer hits.

#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/ui/RectTransform.h"

namespace virel {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

class Graphic : public Behaviour {
public:
    std::string TypeName() const override { return "Graphic"; }

    Color color{};
    // Takes part in hit-testing.
    bool raycastTarget = true;

    RectTransform* rectTransform() const;
    // The screen rectangle (bounding box of the world corners).
    Rect screenRect() const;
    // True when the screen point lies on this graphic (its rectangle).
    virtual bool Raycast(Vector2 screenPoint) const;

    // Scene-file fields: color ([r, g, b] or [r, g, b, a]), raycastTarget.
    const FieldTable* Fields() const override;
};

class Image : public Graphic {
public:
    std::string TypeName() const override { return "Image"; }
};

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight
};

class Text : public Graphic {
public:
    Text();
    std::string TypeName() const override { return "Text"; }

    const std::string& text() const { return text_; }
    void setText(std::string value);
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    // Counts every change of the text, so a renderer can tell when to redraw.
    std::uint64_t revision() const { return revision_; }

    // Scene-file fields: text, fontSize, alignment ("UpperLeft", ...) and the graphic's.
    const FieldTable* Fields() const override;

private:
    std::string text_;
    std::uint64_t revision_ = 0;
};

// Descendants are hit (and drawn) only inside this object's rectangle.
class RectMask2D : public Behaviour {
public:
    std::string TypeName() const override { return "RectMask2D"; }
    Rect screenRect() const;
};

}  // namespace virel
