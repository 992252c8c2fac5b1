/*
 * Turns draw items into SDL calls, strictly in list order. Paint clears the target, then sets clip
 * and colour for each item; texts go through DrawText, which fetches a texture from the shared
 * TextCache and places it. Presenting the frame and calling the cache's EndFrame are left to the
 * caller. The renderer and cache are borrowed, so both must outlive the painter.
 */
#include "app/window/Painter.h"

#include <SDL_ttf.h>

namespace Quillan::Frontend {

using virel::TextAnchor;

// The renderer keeps its clip between calls, so an unclipped item has to clear the one its
// predecessor set.
void Painter::Clip(const DrawItem& item) {
    if (item.clipped) {
        SDL_Rect r{item.clip.x, item.clip.y, item.clip.w, item.clip.h};
        SDL_RenderSetClipRect(renderer_, &r);
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
    }
}

void Painter::Paint(const std::vector<DrawItem>& items, Rgba background) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, background.r, background.g, background.b, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    for (const DrawItem& item : items) {
        Clip(item);
        SDL_Rect r{item.rect.x, item.rect.y, item.rect.w, item.rect.h};
        switch (item.kind) {
            case DrawItem::Kind::Fill:
                // An opaque fill is a plain copy, much cheaper than a blend in software.
                SDL_SetRenderDrawBlendMode(renderer_, item.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                SDL_SetRenderDrawColor(renderer_, item.color.r, item.color.g, item.color.b, item.color.a);
                SDL_RenderFillRect(renderer_, &r);
                // Back to blending, which the outline and text cases do not set themselves.
                SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
                break;
            case DrawItem::Kind::Outline:
                SDL_SetRenderDrawColor(renderer_, item.color.r, item.color.g, item.color.b, item.color.a);
                SDL_RenderDrawRect(renderer_, &r);
                break;
            case DrawItem::Kind::Text: DrawText(item); break;
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

// The alignment value counts row by row: 5 gives column 2 and row 1, right and middle.
void Painter::DrawText(const DrawItem& item) {
    int column = static_cast<int>(item.alignment) % 3;  // 0 left, 1 centre, 2 right
    int row = static_cast<int>(item.alignment) / 3;     // 0 upper, 1 middle, 2 lower
    static const int lineAlign[3] = {TTF_WRAPPED_ALIGN_LEFT, TTF_WRAPPED_ALIGN_CENTER, TTF_WRAPPED_ALIGN_RIGHT};
    // Texts wrap at their rectangle's width, as a text control does.
    const TextTexture& t = texts_.Get(item.text, item.pixelSize, item.rect.w > 0 ? item.rect.w : 0, lineAlign[column]);
    if (!t.texture) return;
    int x = item.rect.x, y = item.rect.y;
    // The cache aligns lines only within their block; this places the block. A text 140 wide in a
    // rectangle 100 wide gets an offset of -20 and overhangs both sides equally.
    if (column == 1) x += (item.rect.w - t.width) / 2;
    else if (column == 2) x += item.rect.w - t.width;
    if (row == 1) y += (item.rect.h - t.height) / 2;
    else if (row == 2) y += item.rect.h - t.height;
    // The texture is white and may be shared by items of different colours, so both modulations
    // are set before each copy.
    SDL_SetTextureColorMod(t.texture, item.color.r, item.color.g, item.color.b);
    SDL_SetTextureAlphaMod(t.texture, item.color.a);
    SDL_Rect dst{x, y, t.width, t.height};
    SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
}

}  // namespace Quillan::Frontend
