#pragma once
// Rectangles and the anchor arithmetic of rect transforms. Pure value code:
// a rect transform's rectangle and local position follow from its parent's
// rectangle, its anchors, pivot, size delta and anchored position.

#include <algorithm>
#include <array>

#include "engine/Math.h"

namespace virel {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    static Rect MinMax(float xmin, float ymin, float xmax, float ymax) {
        return {xmin, ymin, xmax - xmin, ymax - ymin};
    }
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 size() const { return {width, height}; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 position() const { return {x, y}; }
    bool Contains(Vector2 p) const {
        return p.x >= xMin() && p.x <= xMax() && p.y >= yMin() && p.y <= yMax();
    }
    bool Overlaps(const Rect& o) const {
        return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The settings of one rect transform, and what follows from them.
struct RectLayout {
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};

    // Size: the anchors' share of the parent's size plus the size delta.
    Vector2 Size(Vector2 parentSize) const {
        return {parentSize.x * (anchorMax.x - anchorMin.x) + sizeDelta.x,
                parentSize.y * (anchorMax.y - anchorMin.y) + sizeDelta.y};
    }
    // The rectangle in the transform's own local space (the pivot at 0,0).
    Rect LocalRect(Vector2 parentSize) const {
        Vector2 s = Size(parentSize);
        return {-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
    }
    // The point of the parent's local space that anchored position 0 puts the
    // pivot on: the anchors' rectangle, at the pivot's fraction.
    Vector2 AnchorReference(const Rect& parentRect) const {
        auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        return {parentRect.x + parentRect.width * lerp(anchorMin.x, anchorMax.x, pivot.x),
                parentRect.y + parentRect.height * lerp(anchorMin.y, anchorMax.y, pivot.y)};
    }
    Vector2 LocalPosition(const Rect& parentRect, Vector2 anchoredPosition) const {
        return AnchorReference(parentRect) + anchoredPosition;
    }
    Vector2 AnchoredPosition(const Rect& parentRect, Vector2 localPosition) const {
        return localPosition - AnchorReference(parentRect);
    }
};

// Corners in the order bottom-left, top-left, top-right, bottom-right.
inline std::array<Vector3, 4> Corners(const Rect& r) {
    return {Vector3{r.xMin(), r.yMin(), 0}, Vector3{r.xMin(), r.yMax(), 0},
            Vector3{r.xMax(), r.yMax(), 0}, Vector3{r.xMax(), r.yMin(), 0}};
}

}  // namespace virel
