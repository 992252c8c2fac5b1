#pragma once
// Draws a draw list onto an SDL renderer: rectangles blended with their
// colour, texts from the text cache placed by their alignment, each item
// inside its clip rectangle.

#include <SDL.h>

#include <vector>

#include "app/window/DrawList.h"
#include "app/window/TextCache.h"

namespace Quillan::Frontend {

class Painter {
public:
    Painter(SDL_Renderer* renderer, TextCache& texts) : renderer_(renderer), texts_(texts) {}

    // Clears to `background` and draws the items in order.
    void Paint(const std::vector<DrawItem>& items, Rgba background);

private:
    void Clip(const DrawItem& item);
    void DrawText(const DrawItem& item);
    SDL_Renderer* renderer_;
    TextCache& texts_;
};

}  // namespace Quillan::Frontend
