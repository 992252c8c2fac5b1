#pragma once
// The window front end: draws the active canvases in an SDL window (the
// software renderer, so it runs on any display, also a virtual one) and
// turns the mouse, touch and wheel into the event system's pointer input.
//
// Every frame (early phase) it reads the window's events: mouse and finger
// presses, moves and releases become pointer down / move / up (the event
// system makes clicks and drags of them), the wheel becomes a scroll of
// `wheelStep` pixels a notch, a resize sets the screen size (canvas scalers
// follow), closing the window calls `onClose`. While a modal dialog is shown,
// presses outside it are ignored, and keys answer it: 1 / y / Enter the first
// button, 2 / n / Esc the second, other digits by number.
//
// In the late phase it draws at most `maxFps` frames a second and, when a
// screenshot is asked for, writes the frame as a PNG file after
// `screenshotAfter` drawn frames (or at Finish(), when the run ends first).
// Without a display it can draw into memory only (`offscreen`), for
// screenshots of runs on machines without one.

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "app/window/DrawList.h"
#include "app/window/Png.h"

namespace Quillan::Frontend {

class TextCache;
class Painter;

struct WindowOptions {
    int width = 1280, height = 720;
    std::string title = "Quillan";
    std::string fontFile;         // empty: the installed CJK font
    std::string screenshotFile;   // empty: no screenshot
    int screenshotAfter = 0;      // drawn frames; 0: when the run ends
    double maxFps = 60;
    float wheelStep = 40;         // pixels scrolled per wheel notch
    bool offscreen = false;       // no window: draw into memory only
    bool hidden = false;          // a window that is not shown (tests)
    Rgba background{24, 27, 34, 255};
};

class WindowFrontEnd {
public:
    explicit WindowFrontEnd(WindowOptions options = {});
    ~WindowFrontEnd();
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    // True when a window can be opened here (an X11 or Wayland display is named).
    static bool DisplayAvailable();

    // Opens the window (or the offscreen surface), the renderer and the font,
    // and sets the engine's screen size. Returns an error text, or empty.
    std::string Open();
    bool isOpen() const { return renderer_ != nullptr; }

    // Hooks into the frame loop (events early, drawing late); Detach (or the
    // destructor) removes the hooks.
    void Attach();
    void Detach();

    // Reads the window's pending events into the event system.
    void PumpEvents();
    // Draws one frame now (and writes the screenshot when it is due).
    void Draw();
    // One frame's late work: draws unless a frame was drawn less than
    // 1/maxFps ago, and answers a dialog from the keys pressed.
    void Tick();
    // Draws a last frame and writes a screenshot still pending. Returns an
    // error text, or empty.
    std::string Finish();

    // Resizes the window (a user's resize arrives the same way, as an event).
    void Resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    long framesDrawn() const { return framesDrawn_; }
    SDL_Window* window() const { return window_; }
    Uint32 windowId() const;

    // The pixels of the last drawn frame.
    RgbImage Capture() const;
    // The screenshot written so far ("" when none), and its error ("" when none).
    const std::string& screenshotWritten() const { return screenshotWritten_; }
    const std::string& screenshotError() const { return screenshotError_; }

    // What the window does when the user closes it; by default the
    // application quits with exit code 0.
    std::function<void()> onClose;

    const WindowOptions& options() const { return options_; }

private:
    void HandleEvent(const SDL_Event& e);
    void PointerButton(bool down, int button, float x, float y);
    bool PressAllowed(float x, float y) const;
    void AnswerFromKeys();
    void UpdateSize();
    float ToScreenX(float x) const;
    float ToScreenY(float y) const;
    void WriteScreenshot();

    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // offscreen target
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<TextCache> texts_;
    std::unique_ptr<Painter> painter_;
    bool videoStarted_ = false;
    int width_ = 0, height_ = 0;
    int earlyHook_ = -1, lateHook_ = -1;
    double lastDraw_ = -1;
    long framesDrawn_ = 0;
    std::string keys_;
    bool swallowed_[3] = {false, false, false};
    SDL_FingerID finger_ = 0;
    bool fingerDown_ = false;
    std::string screenshotWritten_, screenshotError_;
};

}  // namespace Quillan::Frontend
