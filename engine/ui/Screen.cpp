/*
 * Keeps one shared screen size, 1280 by 720 until SetResolution replaces it, with each side at
 * least 1.
 */
#include "engine/ui/Screen.h"

namespace virel {

namespace {
int gWidth = 1280;
int gHeight = 720;
}  // namespace

int Screen::width() { return gWidth; }
int Screen::height() { return gHeight; }
void Screen::SetResolution(int width, int height) {
    gWidth = width < 1 ? 1 : width;
    gHeight = height < 1 ? 1 : height;
}

}  // namespace virel
