#pragma once
// A transform with a rectangle. Its rectangle follows from the parent's
// rectangle (when the parent is a rect transform) through the anchors, the
// pivot and the size delta; its anchored position is its pivot's offset from
// the anchors' reference point. Positions are kept in the transform's local
// position, so world positions and point conversions are the transform's own.
//
// Changing the anchors, pivot or size keeps the anchored positions of this
// transform and of its rect-transform descendants, so that children anchored
// to an edge follow that edge. A reparent that keeps the local position (not
// the world position) keeps the anchored position instead, so scene files,
// prefabs and clones place a rectangle relative to its new parent's anchors.

#include <array>

#include "engine/Transform.h"
#include "engine/ui/Rect.h"

namespace virel {

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Top, Bottom };

    RectTransform();
    std::string TypeName() const override { return "RectTransform"; }

    Vector2 anchorMin() const { return layout_.anchorMin; }
    void setAnchorMin(Vector2 v);
    Vector2 anchorMax() const { return layout_.anchorMax; }
    void setAnchorMax(Vector2 v);
    Vector2 pivot() const { return layout_.pivot; }
    void setPivot(Vector2 v);
    Vector2 sizeDelta() const { return layout_.sizeDelta; }
    void setSizeDelta(Vector2 v);
    Vector2 anchoredPosition() const;
    void setAnchoredPosition(Vector2 v);
    // Distances of the rectangle's lower-left / upper-right corner from the anchors.
    Vector2 offsetMin() const;
    void setOffsetMin(Vector2 v);
    Vector2 offsetMax() const;
    void setOffsetMax(Vector2 v);
    const RectLayout& layout() const { return layout_; }

    // The rectangle in local space (the pivot at 0,0).
    Rect rect() const;
    Vector2 size() const { return rect().size(); }
    // Sets the size along one axis, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one parent edge, `inset` from it, with the given size.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Corners bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;
    void GetLocalCorners(Vector3 out[4]) const;
    void GetWorldCorners(Vector3 out[4]) const;

    // The parent's rectangle (a zero rectangle when the parent is no rect transform).
    Rect parentRect() const;
    RectTransform* parentRectTransform() const;

    // Scene-file fields: anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition
    // (each [x, y]) and the transform's.
    const FieldTable* Fields() const override;

protected:
    void OnTransformChanged() override;

private:
    template <class F>
    void ChangeLayout(F&& change);
    RectLayout layout_;
    // What the last change left, to tell a reparent that kept the local position.
    Transform* lastParent_ = nullptr;
    Vector2 anchoredCache_{};
    Vector3 localCache_{};
    bool cacheValid_ = false;
    bool syncing_ = false;
    // "anchoredPosition" as read, applied once the other fields are in.
    bool hasReadAnchored_ = false;
    Vector2 readAnchored_{};
};

// Conversions between screen points and rectangles. Screen space is the
// world space of a canvas: x to the right, y upwards, in pixels.
namespace RectTransformUtility {
// The screen point expressed in `rect`'s local space; false when the
// transform cannot be inverted (a zero scale).
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                        Vector2* localPoint);
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                        Vector3* worldPoint);
bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint);
Vector2 WorldToScreenPoint(Vector3 worldPoint);
// The bounding rectangle of `child` (its world corners) in `relativeTo`'s local space.
Rect CalculateRelativeRect(const RectTransform& relativeTo, const RectTransform& child);
// The screen rectangle a transform covers: the bounding box of its world
// corners (a zero rectangle for a transform without a rectangle).
Rect ScreenRect(const Transform& transform);
}  // namespace RectTransformUtility

}  // namespace virel
