#pragma once
// The screen's size in pixels. The app's front end sets it; canvases size
// their root rectangle to it.

namespace virel {

class Screen {
public:
    static int width();
    static int height();
    static void SetResolution(int width, int height);  // values below 1 become 1
    static float dpi() { return 96.0f; }
};

}  // namespace virel
