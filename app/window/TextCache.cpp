/*
 * Renders texts with one font file and keeps the results as textures. Open picks the file and face
 * and must succeed before Get returns anything but a null texture. Get looks a text up by size,
 * wrap width, alignment and content, rendering it on a miss, and stamps it with the current frame;
 * EndFrame discards entries without that stamp. The textures belong to the borrowed renderer, so
 * the cache must be destroyed before it.
 */
#include "app/window/TextCache.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <filesystem>

namespace Quillan::Frontend {

namespace {

// Font sizes beyond this are drawn at this size (a hostile or mistaken size
// must not ask the rasteriser for a huge glyph cache).
constexpr int kMaxPixelSize = 512;

const char* const kKnownFonts[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

}  // namespace

// A named file is returned without checking that it exists, which leaves the error to Open. The
// error_code overload keeps an unreadable path from throwing.
std::string TextCache::FindFont(const std::string& fontFile) {
    if (!fontFile.empty()) return fontFile;
    std::error_code ec;
    for (const char* f : kKnownFonts)
        if (std::filesystem::is_regular_file(f, ec)) return f;
    return {};
}

TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer) {}

// Fonts are closed before TTF_Quit shuts down the library they depend on.
TextCache::~TextCache() {
    for (auto& [key, e] : entries_)
        if (e.tex.texture) SDL_DestroyTexture(e.tex.texture);
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
    if (ready()) TTF_Quit();
}

std::string TextCache::Open(const std::string& fontFile) {
    if (fontFile.empty()) return "no font found; install fonts-noto-cjk or name one with --font FILE";
    if (!TTF_WasInit() && TTF_Init() != 0) return std::string("cannot start the font renderer: ") + TTF_GetError();
    // A collection holds one face per language; Chinese texts want the
    // simplified Chinese face where there is one.
    TTF_Font* probe = TTF_OpenFont(fontFile.c_str(), 16);
    if (!probe) {
        std::string error = "cannot open the font " + fontFile + ": " + TTF_GetError();
        TTF_Quit();
        return error;
    }
    long faces = TTF_FontFaces(probe);
    TTF_CloseFont(probe);
    faceIndex_ = 0;
    // Takes the first matching face: "Noto Sans CJK SC" fits, "Noto Sans Mono CJK SC" does not.
    // Without a match, face 0 stays. At most 32 faces are tried.
    for (long i = 0; i < faces && i < 32; ++i) {
        TTF_Font* f = TTF_OpenFontIndex(fontFile.c_str(), 16, i);
        if (!f) continue;
        const char* family = TTF_FontFaceFamilyName(f);
        bool sc = family && std::string(family).find(" SC") != std::string::npos &&
                  std::string(family).find("Mono") == std::string::npos;
        TTF_CloseFont(f);
        if (sc) {
            faceIndex_ = i;
            break;
        }
    }
    // Set only on success, since a non-empty name is what makes ready() true.
    fontFile_ = fontFile;
    return {};
}

TTF_Font* TextCache::Font(int pixelSize) {
    // Clamped before the lookup, so sizes 600 and 700 share the one font opened at 512.
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    auto it = fonts_.find(pixelSize);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = TTF_OpenFontIndex(fontFile_.c_str(), pixelSize, faceIndex_);
    fonts_[pixelSize] = f;  // a failure is remembered too, so it is not retried every frame
    return f;
}

const TextTexture& TextCache::Get(const std::string& text, int pixelSize, int wrapWidth, int lineAlign) {
    if (text.empty() || !ready()) return none_;
    // The text comes last, so colons inside it cannot blur the fields: "24:200:0:OK". Colour is
    // not part of the key because it is applied when drawing.
    std::string key = std::to_string(pixelSize) + ':' + std::to_string(wrapWidth) + ':' + std::to_string(lineAlign) +
                      ':' + text;
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.usedFrame = frame_;
        return it->second.tex;
    }
    Entry e;
    e.usedFrame = frame_;
    if (TTF_Font* font = Font(pixelSize)) {
        // The font object is shared by all texts of its size, so the alignment is set before each
        // rendering.
        TTF_SetFontWrappedAlign(font, lineAlign);
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white,
                                                        static_cast<Uint32>(std::max(0, wrapWidth)));
        if (s) {
            e.tex.texture = SDL_CreateTextureFromSurface(renderer_, s);
            e.tex.width = s->w;
            e.tex.height = s->h;
            SDL_FreeSurface(s);
            if (e.tex.texture) SDL_SetTextureBlendMode(e.tex.texture, SDL_BLENDMODE_BLEND);
        }
    }
    // A failed rendering is stored with a null texture and not retried while it stays in use. The
    // returned reference survives later insertions, but not the entry's removal in EndFrame.
    return entries_.emplace(std::move(key), e).first->second.tex;
}

// Call it after the frame's last use of a texture. An entry used in frame 5 survives that frame's
// call, and goes at the next one if frame 6 did not ask for it.
void TextCache::EndFrame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.usedFrame != frame_) {
            if (it->second.tex.texture) SDL_DestroyTexture(it->second.tex.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    ++frame_;
}

}  // namespace Quillan::Frontend
