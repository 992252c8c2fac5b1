/*
 * Computes rectangles from anchors, pivot and size delta, and keeps anchored positions steady
 * while layouts and parents change. The anchored position is not the stored truth: it is derived
 * from the local position and the parent's rectangle on each call. Layout setters therefore go
 * through ChangeLayout, which saves the anchored positions of the subtree and applies them again
 * afterwards. OnTransformChanged does the like for a new parent, from a cached pair of positions.
 * The utilities at the end convert between screen, world and local points, taking world x and y as
 * screen pixels.
 */
#include "engine/ui/RectTransform.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/SceneObject.h"

namespace virel {

RectTransform::RectTransform() = default;

RectTransform* RectTransform::parentRectTransform() const {
    return dynamic_cast<RectTransform*>(parent());
}

// Without a rect transform as parent the rectangle is empty, so anchors contribute nothing: the
// size equals the size delta and the anchored position equals the local one.
Rect RectTransform::parentRect() const {
    if (auto* p = parentRectTransform()) return p->rect();
    return {};
}

// Walks up the chain of parent rect transforms on each call; nothing is cached, so nothing can go
// stale. In a parent 800 wide, anchors 0 to 1 with size delta -20 give a width of 780.
Rect RectTransform::rect() const { return layout_.LocalRect(parentRect().size()); }

Vector2 RectTransform::anchoredPosition() const {
    Vector3 lp = localPosition();
    return layout_.AnchoredPosition(parentRect(), {lp.x, lp.y});
}

// The conversion uses the current layout and parent, so set those first. The local z is kept, and
// an unchanged position is not written again.
void RectTransform::setAnchoredPosition(Vector2 v) {
    Vector2 p = layout_.LocalPosition(parentRect(), v);
    Vector3 lp = localPosition();
    if (lp.x == p.x && lp.y == p.y) return;
    setLocalPosition({p.x, p.y, lp.z});
}

namespace {
void CollectRects(RectTransform& rt, std::vector<std::pair<RectTransform*, Vector2>>& out) {
    out.emplace_back(&rt, rt.anchoredPosition());
    // The walk stops at a plain Transform, because rect transforms below one see an empty parent
    // rectangle and do not depend on this layout.
    for (Transform* c : rt.children())
        if (auto* crt = dynamic_cast<RectTransform*>(c)) CollectRects(*crt, out);
}
}  // namespace

// Anchored positions stay; local positions follow the new rectangles.
template <class F>
void RectTransform::ChangeLayout(F&& change) {
    std::vector<std::pair<RectTransform*, Vector2>> kept;
    // Must come before the change, since anchored positions are worked out from the layout in
    // force. If a parent with pivot 0.5 grows from 100 to 200, a child anchored at its right edge
    // with position -10 moves from local 40 to 90. The list holds raw pointers, so the change must
    // not destroy objects.
    CollectRects(*this, kept);
    change();
    for (auto& [rt, ap] : kept) rt->setAnchoredPosition(ap);
}

void RectTransform::setAnchorMin(Vector2 v) {
    if (layout_.anchorMin == v) return;
    ChangeLayout([&] { layout_.anchorMin = v; });
}
void RectTransform::setAnchorMax(Vector2 v) {
    if (layout_.anchorMax == v) return;
    ChangeLayout([&] { layout_.anchorMax = v; });
}
// The anchored position stays, so the rectangle itself moves: with both anchors at one point and a
// width of 100, going from pivot 0 to 1 shifts it 100 to the left.
void RectTransform::setPivot(Vector2 v) {
    if (layout_.pivot == v) return;
    ChangeLayout([&] { layout_.pivot = v; });
}
void RectTransform::setSizeDelta(Vector2 v) {
    if (layout_.sizeDelta == v) return;
    ChangeLayout([&] { layout_.sizeDelta = v; });
}

// The lower left corner measured from the lower left anchor: position 10, size delta 100 and pivot
// 0.5 give 10 - 50 = -40.
Vector2 RectTransform::offsetMin() const {
    Vector2 ap = anchoredPosition();
    return {ap.x - layout_.sizeDelta.x * layout_.pivot.x, ap.y - layout_.sizeDelta.y * layout_.pivot.y};
}
// Moves the lower left corner and leaves offsetMax where it was. From offsets -40 and 60 with
// pivot 0.5, setting -20 gives off = 20, size delta 80 and position 20, so the offsets become -20
// and 60.
void RectTransform::setOffsetMin(Vector2 v) {
    Vector2 off = v - offsetMin();
    Vector2 sd = layout_.sizeDelta - off;
    Vector2 ap = anchoredPosition() + Vector2{off.x * (1 - layout_.pivot.x), off.y * (1 - layout_.pivot.y)};
    setSizeDelta(sd);
    setAnchoredPosition(ap);
}
Vector2 RectTransform::offsetMax() const {
    Vector2 ap = anchoredPosition();
    return {ap.x + layout_.sizeDelta.x * (1 - layout_.pivot.x),
            ap.y + layout_.sizeDelta.y * (1 - layout_.pivot.y)};
}
// The mirror case, with offsetMin held: from -40 and 60, setting 80 gives size delta 120 and
// position 20.
void RectTransform::setOffsetMax(Vector2 v) {
    Vector2 off = v - offsetMax();
    Vector2 sd = layout_.sizeDelta + off;
    Vector2 ap = anchoredPosition() + Vector2{off.x * layout_.pivot.x, off.y * layout_.pivot.y};
    setSizeDelta(sd);
    setAnchoredPosition(ap);
}

// Subtracts the share the anchors already span: in a parent 800 wide, anchors 0.25 to 0.75 cover
// 400, so size 500 needs a size delta of 100. The rectangle grows about its pivot.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    Vector2 parentSize = parentRect().size();
    Vector2 sd = layout_.sizeDelta;
    int a = static_cast<int>(axis);
    if (a == 0)
        sd.x = size - parentSize.x * (layout_.anchorMax.x - layout_.anchorMin.x);
    else
        sd.y = size - parentSize.y * (layout_.anchorMax.y - layout_.anchorMin.y);
    setSizeDelta(sd);
}

// Collapses both anchors of one axis onto the chosen edge and leaves the other axis as it was. For
// Right with inset 10, size 100 and pivot 0.5 the position is -10 - 50 = -60, which puts the right
// side 10 inside the edge.
void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    bool horizontal = edge == Edge::Left || edge == Edge::Right;
    bool end = edge == Edge::Right || edge == Edge::Top;
    float anchor = end ? 1.0f : 0.0f;
    Vector2 amin = layout_.anchorMin, amax = layout_.anchorMax, sd = layout_.sizeDelta;
    Vector2 ap = anchoredPosition();
    if (horizontal) {
        amin.x = amax.x = anchor;
        sd.x = size;
        ap.x = end ? -inset - size * (1 - layout_.pivot.x) : inset + size * layout_.pivot.x;
    } else {
        amin.y = amax.y = anchor;
        sd.y = size;
        ap.y = end ? -inset - size * (1 - layout_.pivot.y) : inset + size * layout_.pivot.y;
    }
    // One change for all three values walks the subtree once. It also restores this object's old
    // anchored position, so the new one has to be set afterwards.
    ChangeLayout([&] {
        layout_.anchorMin = amin;
        layout_.anchorMax = amax;
        layout_.sizeDelta = sd;
    });
    setAnchoredPosition(ap);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const { return Corners(rect()); }

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    auto c = GetLocalCorners();
    for (auto& p : c) p = TransformPoint(p);
    return c;
}

void RectTransform::GetLocalCorners(Vector3 out[4]) const {
    auto c = GetLocalCorners();
    for (int i = 0; i < 4; ++i) out[i] = c[i];
}
void RectTransform::GetWorldCorners(Vector3 out[4]) const {
    auto c = GetWorldCorners();
    for (int i = 0; i < 4; ++i) out[i] = c[i];
}

const FieldTable* RectTransform::Fields() const {
    static const FieldTable table = [this] {
        FieldTable t;
        t.base = Transform::Fields();
        auto layout = [](Vector2 RectLayout::*v) {
            // Reaches layout_ directly, without ChangeLayout; the generic parameter serves both
            // const and mutable objects.
            return [v](auto& rt) -> auto& { return rt.layout_.*v; };
        };
        t.entries = {
            fields::Vec2<RectTransform>("anchorMin", layout(&RectLayout::anchorMin)).About("Lower left anchor as fractions of the parent rectangle."),
            fields::Vec2<RectTransform>("anchorMax", layout(&RectLayout::anchorMax)).About("Upper right anchor as fractions of the parent rectangle."),
            fields::Vec2<RectTransform>("pivot", layout(&RectLayout::pivot)).About("The point of the rectangle that its position refers to, as fractions of its size."),
            fields::Vec2<RectTransform>("sizeDelta", layout(&RectLayout::sizeDelta)).About("The size added to the distance between the anchors (the size itself when both anchors meet)."),
            // Set after the layout and the transform's own fields, so it
            // wins over "position"; a copy carries it in the layout and the
            // local position.
            [] {
                // The value read is parked in readAnchored_, because turning it into a local
                // position needs the final anchors and pivot. Writing ignores that field and
                // computes the current position.
                auto e = fields::Vec2<RectTransform>("anchoredPosition", &RectTransform::readAnchored_).About("The pivot's position relative to the anchors.");
                e.write = [](const Component& c, nlohmann::json& out) {
                    Vector2 p = static_cast<const RectTransform&>(c).anchoredPosition();
                    out["anchoredPosition"] = nlohmann::json::array({p.x, p.y});
                };
                auto read = e.read;
                e.read = [read](Component& c, const nlohmann::json& v, const FieldReading& how) {
                    read(c, v, how);
                    static_cast<RectTransform&>(c).hasReadAnchored_ = true;
                };
                e.copy = nullptr;
                return e;
            }()};
        t.afterRead = [](Component& c) {
            auto& rt = static_cast<RectTransform&>(c);
            if (!rt.hasReadAnchored_) return;
            // Cleared so that a later read without this field does not apply the old value again.
            rt.hasReadAnchored_ = false;
            rt.setAnchoredPosition(rt.readAnchored_);
        };
        t.afterCopy = [](Component& c, const Component& source) {
            auto& rt = static_cast<RectTransform&>(c);
            rt.anchoredCache_ = static_cast<const RectTransform&>(source).anchoredPosition();
            rt.localCache_ = rt.localPosition();
            rt.cacheValid_ = true;
            // Forgetting the parent makes the next notification under a parent count as a move, so
            // the copy takes on the source's anchored position there.
            rt.lastParent_ = nullptr;
        };
        return t;
    }();
    return &table;
}

void RectTransform::OnTransformChanged() {
    // Applying the cached position below changes the transform again; the flag stops that from
    // re-entering.
    if (syncing_) return;
    Transform* p = parent();
    if (p != lastParent_) {
        lastParent_ = p;
        // A local position that still equals the cached one was not set along with the new parent,
        // so the anchored position is carried over. With position 10 from the left edge and parent
        // pivots of 0.5, moving from a parent 400 wide to one of 800 takes local x from -190 to
        // -390. A local position that differs is respected.
        if (cacheValid_ && localPosition() == localCache_) {
            syncing_ = true;
            setAnchoredPosition(anchoredCache_);
            syncing_ = false;
        }
    }
    // Both values are stored together after any correction, since the check above relies on them
    // describing the same state.
    anchoredCache_ = anchoredPosition();
    localCache_ = localPosition();
    cacheValid_ = true;
}

namespace RectTransformUtility {

// worldPoint is filled in even when the result is false, which means that a zero world scale
// leaves no way back to local space.
bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                        Vector3* worldPoint) {
    // Screen space is canvas world space; the point lies on the rectangle's
    // plane, which for unrotated canvases is z = the rectangle's world z.
    Vector3 origin = rect.TransformPoint({0, 0, 0});
    Vector3 w{screenPoint.x, screenPoint.y, origin.z};
    if (worldPoint) *worldPoint = w;
    Vector3 s = rect.lossyScale();
    return s.x != 0 && s.y != 0;
}

bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                        Vector2* localPoint) {
    Vector3 w;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, &w)) return false;
    Vector3 l = rect.InverseTransformPoint(w);
    // A result that is not finite counts as a miss, and localPoint is then left untouched.
    if (!std::isfinite(l.x) || !std::isfinite(l.y)) return false;
    if (localPoint) *localPoint = {l.x, l.y};
    return true;
}

// Testing in local space takes rotation and scale into account. Edges count as inside, so a width
// of 100 with pivot 0.5 is hit at both -50 and 50.
bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, &local)) return false;
    return rect.rect().Contains(local);
}

Vector2 WorldToScreenPoint(Vector3 worldPoint) { return {worldPoint.x, worldPoint.y}; }

// Takes the child's corners through world space into the local space of relativeTo and boxes them,
// so a child turned against it gets a larger rectangle than its own.
Rect CalculateRelativeRect(const RectTransform& relativeTo, const RectTransform& child) {
    auto corners = child.GetWorldCorners();
    float xmin = 1e30f, ymin = 1e30f, xmax = -1e30f, ymax = -1e30f;
    for (auto& c : corners) {
        Vector3 l = relativeTo.InverseTransformPoint(c);
        xmin = std::min(xmin, l.x);
        ymin = std::min(ymin, l.y);
        xmax = std::max(xmax, l.x);
        ymax = std::max(ymax, l.y);
    }
    return Rect::MinMax(xmin, ymin, xmax, ymax);
}

// The box is aligned to the screen axes: a 100x100 square turned by 45 degrees gives about
// 141x141. A plain Transform gives an empty rectangle at the origin.
Rect ScreenRect(const Transform& transform) {
    auto* rt = dynamic_cast<const RectTransform*>(&transform);
    if (!rt) return {};
    auto c = rt->GetWorldCorners();
    float xmin = c[0].x, xmax = c[0].x, ymin = c[0].y, ymax = c[0].y;
    for (auto& p : c) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    return Rect::MinMax(xmin, ymin, xmax, ymax);
}

}  // namespace RectTransformUtility

}  // namespace virel
