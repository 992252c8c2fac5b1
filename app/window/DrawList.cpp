/*
 * Flattens the scene under the root canvases into a list of draw items. BuildDrawList updates a
 * canvas's root rectangle, then hands its transform to Walker, whose Visit recurses from parent to
 * children and passes the clip and dimming down by value, so one branch does not affect its
 * siblings. Screen rectangles, with y upwards, become window pixels in ToPixels. Items reach the
 * list through Emit, which drops what cannot show. Their order is the paint order, so moving an
 * append changes what covers what.
 */
#include "app/window/DrawList.h"

#include <algorithm>
#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"

namespace Quillan::Frontend {

using namespace virel;

PixelRect PixelRect::Intersect(const PixelRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Clamping comes before the conversion, so a component above 1 stays at 255 instead of wrapping in
// the byte. 0.5 gives 127.5, which rounds to 128.
Rgba Rgba::From(const Color& c) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

namespace {

// Rounds the edges and takes the size from them, so rectangles that share an edge still meet
// without a gap or overlap. The y axis flips: in a 600 pixel high window, y 50.4 to 100.4 becomes
// top 500, bottom 550 and height 50.
PixelRect ToPixels(const Rect& r, int windowHeight) {
    auto px = [](float v) { return static_cast<int>(std::lround(v)); };
    int x0 = px(r.xMin()), x1 = px(r.xMax());
    int y0 = windowHeight - px(r.yMax()), y1 = windowHeight - px(r.yMin());
    return {x0, y0, x1 - x0, y1 - y0};
}

// The colour multipliers of a control's image by state.
Color Tint(Color c, Selectable::State state) {
    float k = 1, alpha = 1;
    switch (state) {
        case Selectable::State::Normal: break;
        case Selectable::State::Highlighted:
        case Selectable::State::Selected: k = 0.96f; break;
        case Selectable::State::Pressed: k = 0.78f; break;
        case Selectable::State::Disabled: k = 0.78f; alpha = 0.5f; break;
    }
    return {c.r * k, c.g * k, c.b * k, c.a * alpha};
}

// Goes through floats so that style colours follow the same state table as image colours. A
// pressed red of 72 becomes 56, and a disabled alpha of 255 becomes 128.
Rgba Tint(Rgba c, Selectable::State state) {
    Color f = Tint(Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}, state);
    return Rgba::From(f);
}

// Decides whether a control brings its own look; a disabled Image counts as none, so the plain
// look takes its place.
bool HasImage(const SceneObject& obj) {
    auto image = obj.GetComponent<Image>();
    return image && image->enabled();
}

struct Walker {
    std::vector<DrawItem>* out;
    const DrawStyle& style;
    int width, height;
    const ModalDialog* topDialog;
    // Initialised from width and height, so it must stay declared after them.
    PixelRect window{0, 0, width, height};

    // The single gate to the list. A clip that lies wholly outside the window leaves no bounds,
    // and the item is dropped whatever its kind.
    void Emit(DrawItem item, bool clipped, const PixelRect& clip) {
        PixelRect bounds = clipped ? clip.Intersect(window) : window;
        if (bounds.empty()) return;
        // A text may run past its rectangle, but not past its mask: masked
        // texts outside their mask (list items kept beyond the viewport) are
        // not drawn, nor rendered.
        bool outside = item.rect.Intersect(bounds).empty();
        // Fills and outlines outside the bounds go. An unclipped text stays, and so does a masked
        // text whose rectangle is empty, since its glyphs may still reach into view.
        if (outside && (item.kind != DrawItem::Kind::Text || (clipped && !item.rect.empty()))) return;
        if (item.color.a == 0) return;
        item.clipped = clipped;
        item.clip = clip;
        out->push_back(std::move(item));
    }
    void Box(const PixelRect& r, Rgba color, bool clipped, const PixelRect& clip,
             DrawItem::Kind kind = DrawItem::Kind::Fill) {
        DrawItem d;
        d.kind = kind;
        d.rect = r;
        d.color = color;
        Emit(std::move(d), clipped, clip);
    }

    // A value's share of a rectangle along a direction: [from, to] in 0..1.
    static PixelRect Part(const PixelRect& r, bool horizontal, bool reverse, float from, float to) {
        from = std::clamp(from, 0.0f, 1.0f);
        to = std::clamp(to, from, 1.0f);
        // Mirrors the span: 0 to 0.25 becomes 0.75 to 1. Both ends are computed before from is
        // overwritten.
        if (reverse) {
            float f = 1 - to;
            to = 1 - from;
            from = f;
        }
        if (horizontal) {
            int x0 = r.x + static_cast<int>(std::lround(r.w * from));
            int x1 = r.x + static_cast<int>(std::lround(r.w * to));
            return {x0, r.y, x1 - x0, r.h};
        }
        // Screen y grows downwards; the value grows upwards.
        int y1 = r.y + r.h - static_cast<int>(std::lround(r.h * from));
        // With y = 0, h = 100 and a span of 0 to 0.25, y1 is 100 and y0 is 75: the lowest quarter
        // of the rectangle.
        int y0 = r.y + r.h - static_cast<int>(std::lround(r.h * to));
        return {r.x, y0, r.w, y1 - y0};
    }

    // Runs after the object's own graphics and before its children, so a label below a button in
    // the tree is drawn over the button's box.
    void PlainLooks(SceneObject& obj, const PixelRect& r, bool clipped, const PixelRect& clip) {
        if (auto b = obj.GetComponent<Button>(); b && b->isActiveAndEnabled() && !HasImage(obj)) {
            Box(r, Tint(style.buttonFace, b->currentState()), clipped, clip);
            Box(r, Tint(style.buttonBorder, b->currentState()), clipped, clip, DrawItem::Kind::Outline);
        }
        if (auto s = obj.GetComponent<Slider>(); s && s->isActiveAndEnabled()) {
            // A fill with an image is drawn when Visit reaches that object; drawing the plain one
            // as well would show the value twice.
            bool ownFill = s->fillRect && !s->fillRect->IsDestroyed() && HasImage(s->fillRect->sceneObject());
            if (!ownFill) {
                bool horizontal = s->direction == Slider::Direction::LeftToRight ||
                                  s->direction == Slider::Direction::RightToLeft;
                bool reverse = s->direction == Slider::Direction::RightToLeft ||
                               s->direction == Slider::Direction::TopToBottom;
                // The track is left out when the slider has an image, which Visit has already
                // emitted; a track here would cover it.
                if (!HasImage(obj)) Box(r, Tint(style.track, s->currentState()), clipped, clip);
                Box(Part(r, horizontal, reverse, 0, s->normalizedValue()), Tint(style.fill, s->currentState()),
                    clipped, clip);
            }
        }
        if (auto s = obj.GetComponent<Scrollbar>(); s && s->isActiveAndEnabled()) {
            bool ownHandle = s->handleRect && !s->handleRect->IsDestroyed() &&
                             HasImage(s->handleRect->sceneObject());
            if (!ownHandle) {
                bool reverse = s->direction == Scrollbar::Direction::RightToLeft ||
                               s->direction == Scrollbar::Direction::TopToBottom;
                // The handle travels over what its own size leaves free: value 0.5 and size 0.2
                // give 0.4 to 0.6, and value 1 gives 0.8 to 1, so it never leaves the track.
                float lo = s->value() * (1 - s->size());
                if (!HasImage(obj)) Box(r, Tint(style.track, s->currentState()), clipped, clip);
                Box(Part(r, !s->isVertical(), reverse, lo, lo + s->size()), Tint(style.handle, s->currentState()),
                    clipped, clip);
            }
        }
    }

    // An inactive object ends the walk for its whole subtree. The dialog's dimming is emitted
    // first and without a clip, so it covers what is already in the list while the dialog itself,
    // visited next, stays bright.
    void Visit(Transform& t, bool clipped, PixelRect clip, bool dimmed) {
        SceneObject& obj = t.sceneObject();
        if (!obj.activeSelf()) return;
        if (auto dialog = obj.GetComponent<ModalDialog>(); dialog && dialog.get() == topDialog)
            Box(window, style.dim, false, {});
        if (auto mask = obj.GetComponent<RectMask2D>(); mask && mask->enabled()) {
            PixelRect r = ToPixels(mask->screenRect(), height);
            // Nested masks only narrow the clip. It applies to the mask object's own graphics as
            // well as to its descendants.
            clip = clipped ? clip.Intersect(r) : r;
            clipped = true;
        }
        Rect screen = RectTransformUtility::ScreenRect(t);
        PixelRect r = ToPixels(screen, height);
        auto selectable = obj.GetComponent<Selectable>();
        // An inactive control neither tints its image nor dims the texts below it.
        if (selectable && !selectable->isActiveAndEnabled()) selectable = nullptr;
        for (auto& g : obj.GetComponents<Graphic>()) {
            if (!g->isActiveAndEnabled()) continue;
            if (auto* text = dynamic_cast<Text*>(g.get())) {
                if (text->text().empty()) continue;
                Color c = text->color;
                // Works on a copy of the text's colour, and dimmed is a flag, so nested disabled
                // controls halve the alpha once, not once per level.
                if (dimmed) c.a *= 0.5f;
                DrawItem d;
                d.kind = DrawItem::Kind::Text;
                d.rect = r;
                d.color = Rgba::From(c);
                d.text = text->text();
                d.alignment = text->alignment;
                // The font size scales with the rectangle: size 14 in a rectangle 100 units wide
                // that covers 200 pixels gives 28. At least 1 pixel is asked for.
                d.pixelSize = std::max(1, static_cast<int>(std::lround(text->fontSize * Scale(t, screen))));
                Emit(std::move(d), clipped, clip);
            } else if (dynamic_cast<Image*>(g.get())) {
                Color c = selectable ? Tint(g->color, selectable->currentState()) : g->color;
                Box(r, Rgba::From(c), clipped, clip);
            }
        }
        PlainLooks(obj, r, clipped, clip);
        // Set after the object's own graphics, so only texts of its descendants fade.
        if (selectable && !selectable->IsInteractable()) dimmed = true;
        for (Transform* c : t.children()) Visit(*c, clipped, clip, dimmed);
    }

    // Pixels per canvas unit at this transform.
    static float Scale(const Transform& t, const Rect& screen) {
        if (auto* rt = dynamic_cast<const RectTransform*>(&t)) {
            Rect local = rt->rect();
            // Width is tried first, then height, since a rectangle with no extent in a direction
            // gives no ratio there.
            if (local.width > 0) return screen.width / local.width;
            if (local.height > 0) return screen.height / local.height;
        }
        // Without a usable rectangle, the scale comes from the nearest root canvas at or above
        // this transform, or is 1 if there is none.
        for (const Transform* p = &t; p; p = p->parent())
            if (auto c = p->sceneObject().GetComponent<Canvas>(); c && c->isRootCanvas())
                return c->effectiveScaleFactor();
        return 1;
    }
};

}  // namespace

PixelRect PixelRectOf(const Transform& transform, int windowHeight) {
    return ToPixels(RectTransformUtility::ScreenRect(transform), windowHeight);
}

std::vector<DrawItem> BuildDrawList(int windowWidth, int windowHeight, const DrawStyle& style) {
    std::vector<DrawItem> out;
    auto shown = ModalDialog::Shown();
    // The last shown dialog is the topmost one. Only it gets a dimming box, so stacked dialogs do
    // not darken the screen repeatedly.
    Walker walker{&out, style, windowWidth, windowHeight, shown.empty() ? nullptr : shown.back()};
    for (Canvas* c : Canvas::RootCanvases()) {
        // Must precede Visit, which reads screen rectangles that depend on the root one.
        c->UpdateRootRect();
        walker.Visit(c->transform(), false, {}, false);
    }
    return out;
}

}  // namespace Quillan::Frontend
