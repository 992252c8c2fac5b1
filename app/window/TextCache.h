#pragma once
// Text for the window: one font file (a CJK font, so Chinese texts render)
// opened once per pixel size, and the rendered texts kept as textures while
// they are drawn, so a frame only renders texts that changed.

#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/ui/Graphic.h"

typedef struct _TTF_Font TTF_Font;

namespace Quillan::Frontend {

struct TextTexture {
    SDL_Texture* texture = nullptr;  // white text; tinted when drawn
    int width = 0, height = 0;
};

class TextCache {
public:
    // The font to use: `fontFile` when set, else the first installed of the
    // known CJK fonts (Noto Sans CJK, WenQuanYi), else DejaVu Sans.
    static std::string FindFont(const std::string& fontFile = {});

    explicit TextCache(SDL_Renderer* renderer);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // Opens the font; returns an error text naming the file, or empty.
    std::string Open(const std::string& fontFile);
    bool ready() const { return !fontFile_.empty(); }
    const std::string& fontFile() const { return fontFile_; }

    // The text rendered at this size, its lines wrapped to `wrapWidth` pixels
    // (0: only at line breaks) and aligned within their block. Null texture
    // for an empty text or when no font is open.
    const TextTexture& Get(const std::string& text, int pixelSize, int wrapWidth, int lineAlign);

    // Drops the textures not used since the last call (once a frame).
    void EndFrame();
    size_t size() const { return entries_.size(); }

private:
    TTF_Font* Font(int pixelSize);
    struct Entry {
        TextTexture tex;
        std::uint64_t usedFrame = 0;
    };
    SDL_Renderer* renderer_;
    std::string fontFile_;
    long faceIndex_ = 0;
    std::map<int, TTF_Font*> fonts_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t frame_ = 1;
    TextTexture none_;
};

}  // namespace Quillan::Frontend
