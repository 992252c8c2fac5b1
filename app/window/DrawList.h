#pragma once
// What a pixel renderer draws for the active canvases: a flat list of filled
// rectangles, outlines and texts in window pixels (origin at the upper left,
// y downwards), each with the clip rectangle of its masks, in drawing order.
//
// Reading the canvases is separate from rasterising them, so the layout of a
// frame can be checked (and measured) without a display.
//
// Canvases are read bottom first (sorting order, then scene order), each
// object's graphics before its children. Images fill their rectangle with
// their colour; the image of a button, slider or scroll bar is tinted by the
// control's state (highlighted, pressed, disabled). Controls that bring no
// image of their own get a plain look: a button a box, a slider without a
// fill a track with its fill, a scroll bar without a handle a track with its
// handle. Under the topmost shown modal dialog the screen is dimmed.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/Graphic.h"

namespace Quillan::Frontend {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;  // upper left corner and size, in pixels
    bool empty() const { return w <= 0 || h <= 0; }
    PixelRect Intersect(const PixelRect& o) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    static Rgba From(const virel::Color& c);
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct DrawItem {
    enum class Kind { Fill, Outline, Text };
    Kind kind = Kind::Fill;
    PixelRect rect;
    Rgba color;
    bool clipped = false;
    PixelRect clip;  // when clipped: nothing is drawn outside it
    // Text: the UTF-8 text, its size in pixels and its place in the rectangle.
    std::string text;
    int pixelSize = 0;
    virel::TextAnchor alignment = virel::TextAnchor::UpperLeft;
};

// The plain looks of controls without images of their own.
struct DrawStyle {
    Rgba buttonFace{72, 86, 110, 255};
    Rgba buttonBorder{150, 165, 190, 255};
    Rgba track{40, 46, 58, 255};
    Rgba fill{64, 170, 110, 255};
    Rgba handle{170, 180, 200, 255};
    Rgba dim{0, 0, 0, 140};  // over the screen below a modal dialog
};

// Reads every active root canvas for a window of this size (the engine's
// screen size should match it).
std::vector<DrawItem> BuildDrawList(int windowWidth, int windowHeight, const DrawStyle& style = {});

// The window pixels a rect transform covers (its world corners' bounding box).
PixelRect PixelRectOf(const virel::Transform& transform, int windowHeight);

}  // namespace Quillan::Frontend
