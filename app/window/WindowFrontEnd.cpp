/*
 * Shows the engine's canvases in an SDL window, or on an offscreen surface for a screenshot, and
 * passes mouse, touch, wheel and key events to the engine. Open builds the renderer, the text
 * cache and the painter; Attach then hooks event handling into the early phase of each engine
 * frame and drawing into the late one. Key presses are gathered during event handling and answer
 * the topmost modal dialog after the drawing step. The size in pixels is shared by painting,
 * captures and pointer conversion. Finish belongs at the end of a run, while the renderer still
 * exists, to write a screenshot still owed.
 */
#include "app/window/WindowFrontEnd.h"

#include <algorithm>
#include <cstdlib>

#include "app/window/Painter.h"
#include "app/window/TextCache.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/input/Input.h"
#include "engine/Transform.h"
#include "engine/input/EventSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/Screen.h"

namespace Quillan::Frontend {

using namespace virel;

namespace {

// A variable set to an empty value counts as not set, so DISPLAY="" means no display.
bool Named(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Walks up from the object through its parents. The root itself counts as inside; a null object
// does not.
bool InsideTree(const SceneObject* object, const SceneObject& root) {
    for (const Transform* t = object ? &object->transform() : nullptr; t; t = t->parent())
        if (&t->sceneObject() == &root) return true;
    return false;
}

}  // namespace

WindowFrontEnd::WindowFrontEnd(WindowOptions options) : options_(std::move(options)) {
    options_.width = std::clamp(options_.width, 1, 16384);
    options_.height = std::clamp(options_.height, 1, 16384);
    // Written as a negation so that a NaN is caught as well as zero and negative rates. Tick
    // divides by this value.
    if (!(options_.maxFps > 0)) options_.maxFps = 60;
}

// The order matters: the hooks call into this object, the painter refers to the text cache, the
// cache's textures belong to the renderer, and the renderer draws on the window or surface. Each
// handle is tested because Open may have stopped halfway.
WindowFrontEnd::~WindowFrontEnd() {
    Detach();
    painter_.reset();
    texts_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (surface_) SDL_FreeSurface(surface_);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowFrontEnd::DisplayAvailable() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

// Returns an error text, or empty when open, also if it was open already. What was made before a
// failure stays in the members for the destructor to release.
std::string WindowFrontEnd::Open() {
    if (isOpen()) return {};
    // The software renderer draws straight into memory, so this branch needs neither a display nor
    // SDL's video subsystem.
    if (options_.offscreen) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, options_.width, options_.height, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!surface_) return std::string("cannot make the drawing surface: ") + SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (!renderer_) return std::string("cannot make the renderer: ") + SDL_GetError();
    } else {
        // The engine runs its own frame loop; SDL must not install signal
        // handlers of its own or keep the screen saver away.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Fingers are read as fingers; the mouse events SDL would make of them are not wanted.
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        // The frame goes to the window as it is (shared memory on X11), not
        // through an OpenGL texture that a display without a GPU would emulate.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Without a display SDL would try its drivers in turn and some print
        // lines of their own before failing.
        if (!DisplayAvailable() && !Named("SDL_VIDEODRIVER"))
            return "cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or run under xvfb-run)";
        // The hints are set above because SDL reads some of them while the video subsystem starts.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return std::string("cannot open a window (no usable display): ") + SDL_GetError();
        // Set only after success, so the destructor gives back just what was started here.
        videoStarted_ = true;
        // Without a display SDL falls back to a driver that shows nothing;
        // only someone who asks for it by name gets it.
        std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy") && !Named("SDL_VIDEODRIVER"))
            return "cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or run under xvfb-run)";
        Uint32 flags = SDL_WINDOW_RESIZABLE | (options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
        window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.width, options_.height, flags);
        if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return std::string("cannot make the window's renderer: ") + SDL_GetError();
    }
    // The cache makes its textures with this renderer and the painter keeps a reference to the
    // cache, so they are built in this order, and Resize replaces them together.
    texts_ = std::make_unique<TextCache>(renderer_);
    std::string font = TextCache::FindFont(options_.fontFile);
    if (std::string error = texts_->Open(font); !error.empty()) {
        // The window still shows the controls; only the texts are missing.
        Debug::LogError("window: " + error);
    }
    painter_ = std::make_unique<Painter>(renderer_, *texts_);
    // The window may not have got the size asked for, so the real one is read back before anything
    // is laid out.
    UpdateSize();
    return {};
}

Uint32 WindowFrontEnd::windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

// A negative earlyHook_ means detached, so a second call adds no second pair of hooks. Input comes
// early and drawing late, so a frame's picture can show what its own input changed.
void WindowFrontEnd::Attach() {
    if (earlyHook_ >= 0) return;
    earlyHook_ = Runtime::AddHook(FramePhase::Early, [this] { PumpEvents(); });
    lateHook_ = Runtime::AddHook(FramePhase::Late, [this] { Tick(); });
}

void WindowFrontEnd::Detach() {
    if (earlyHook_ < 0) return;
    Runtime::RemoveHook(earlyHook_);
    Runtime::RemoveHook(lateHook_);
    earlyHook_ = lateHook_ = -1;
}

// Takes the renderer's size in pixels, which on a high-density display can exceed the window's
// size, and falls back to the latter if SDL cannot tell. Offscreen the options give the size.
// Neither side goes below 1. The canvases are updated at once so that hit tests after a resize use
// the new layout.
void WindowFrontEnd::UpdateSize() {
    int w = options_.width, h = options_.height;
    if (window_ && SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    Screen::SetResolution(width_, height_);
    Canvas::UpdateAll();
}

void WindowFrontEnd::Resize(int width, int height) {
    width = std::clamp(width, 1, 16384);
    height = std::clamp(height, 1, 16384);
    if (window_) {
        // This is a request that the window system may change or refuse. The members follow when
        // the size event reaches UpdateSize, and the wait gives up after 100 tries of 5 ms, about
        // half a second.
        SDL_SetWindowSize(window_, width, height);
        // The window system confirms with an event; wait a moment for it.
        for (int i = 0; i < 100 && (width_ != width || height_ != height); ++i) {
            // Handles whatever is queued, so clicks and keys also reach the engine during this
            // wait.
            PumpEvents();
            if (width_ != width || height_ != height) SDL_Delay(5);
        }
    } else if (surface_) {
        // The new surface and renderer are made before the old ones are let go, so a failure
        // leaves the front end drawing at its old size.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
        SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
        if (!r) {
            if (s) SDL_FreeSurface(s);
            Debug::LogError(std::string("window: cannot resize the drawing surface: ") + SDL_GetError());
            return;
        }
        painter_.reset();
        texts_.reset();
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
        surface_ = s;
        renderer_ = r;
        // UpdateSize reads the offscreen size from the options, so they must be set before it is
        // called.
        options_.width = width;
        options_.height = height;
        texts_ = std::make_unique<TextCache>(renderer_);
        texts_->Open(TextCache::FindFont(options_.fontFile));
        painter_ = std::make_unique<Painter>(renderer_, *texts_);
        UpdateSize();
    }
}

// Events come in window coordinates, while the engine works in pixels. In a window 800 wide drawn
// with 1600 pixels, x = 100 becomes 200.
float WindowFrontEnd::ToScreenX(float x) const {
    int w = width_, h = height_;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    return w > 0 ? x * static_cast<float>(width_) / static_cast<float>(w) : x;
}

// Scales like ToScreenX and then turns the axis over. In a window 600 high with 1200 pixels, y =
// 150 lies 300 pixels from the top and becomes 900.
float WindowFrontEnd::ToScreenY(float y) const {
    int w = width_, h = height_;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    float pixels = h > 0 ? y * static_cast<float>(height_) / static_cast<float>(h) : y;
    return static_cast<float>(height_) - pixels;  // screen space has y upwards
}

void WindowFrontEnd::PumpEvents() {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
}

// With no dialog shown each press is allowed. Otherwise the topmost object under the point must
// belong to the last dialog in the list; a press that hits nothing is refused.
bool WindowFrontEnd::PressAllowed(float x, float y) const {
    auto shown = ModalDialog::Shown();
    if (shown.empty()) return true;
    RaycastResult hit = EventSystem::current().RaycastTop({x, y});
    return hit.isValid() && InsideTree(hit.sceneObject.get(), shown.back()->sceneObject());
}

void WindowFrontEnd::PointerButton(bool down, int sdlButton, float x, float y) {
    InputButton button = sdlButton == SDL_BUTTON_RIGHT    ? InputButton::Right
                         : sdlButton == SDL_BUTTON_MIDDLE ? InputButton::Middle
                                                          : InputButton::Left;
    // Side buttons were mapped to Left by the fallback above, so they must be dropped here or they
    // would act as left clicks.
    if (sdlButton != SDL_BUTTON_LEFT && sdlButton != SDL_BUTTON_RIGHT && sdlButton != SDL_BUTTON_MIDDLE) return;
    // Kept per button, so a release shares the fate of its press. If a dialog opens while a button
    // is held, the release still goes through and the engine does not see the button as stuck.
    bool& swallowed = swallowed_[static_cast<int>(button)];
    auto& es = EventSystem::current();
    if (down) {
        // A modal dialog takes the presses: one elsewhere reaches nothing.
        swallowed = !PressAllowed(x, y);
        // The pointer still moves there, so its position stays current although the press is
        // withheld.
        if (swallowed) es.InjectPointerMove({x, y});
        else es.InjectPointerDown({x, y}, button);
    } else {
        if (swallowed) es.InjectPointerMove({x, y});
        else es.InjectPointerUp({x, y}, button);
        swallowed = false;
    }
}

void WindowFrontEnd::HandleEvent(const SDL_Event& e) {
    auto& es = EventSystem::current();
    switch (e.type) {
        case SDL_QUIT:
            if (onClose) onClose();
            else Application::Quit(0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
                UpdateSize();
                lastDraw_ = -1;  // redraw at the new size at once
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            es.InjectPointerMove({ToScreenX(static_cast<float>(e.motion.x)), ToScreenY(static_cast<float>(e.motion.y))});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            PointerButton(e.type == SDL_MOUSEBUTTONDOWN, e.button.button, ToScreenX(static_cast<float>(e.button.x)),
                          ToScreenY(static_cast<float>(e.button.y)));
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
            // SDL reports reversed values when the system scrolls in the flipped direction;
            // turning them back gives both settings the same sign.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            // A notch away from the user shows what lies above: the content moves down.
            es.InjectScroll(es.pointerPosition(), {-dx * options_.wheelStep, dy * options_.wheelStep});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // One finger is the pointer; others are ignored until it lifts.
            if (e.type == SDL_FINGERDOWN) {
                if (fingerDown_) break;
                fingerDown_ = true;
                finger_ = e.tfinger.fingerId;
            } else if (!fingerDown_ || e.tfinger.fingerId != finger_) {
                break;
            }
            // Finger positions run from 0 to 1 across the window, so they are scaled by the pixel
            // size directly, without ToScreenX or ToScreenY. With a height of 600, 0.25 from the
            // top becomes y = 450.
            float x = e.tfinger.x * static_cast<float>(width_);
            float y = static_cast<float>(height_) - e.tfinger.y * static_cast<float>(height_);
            if (e.type == SDL_FINGERMOTION) {
                es.InjectPointerMove({x, y});
            } else {
                PointerButton(e.type == SDL_FINGERDOWN, SDL_BUTTON_LEFT, x, y);
                if (e.type == SDL_FINGERUP) fingerDown_ = false;
            }
            break;
        }
        case SDL_KEYUP:
            virel::Input::SetKey(SDL_GetKeyName(e.key.keysym.sym), false);
            break;
        case SDL_KEYDOWN: {
            SDL_Keycode k = e.key.keysym.sym;
            // Game code reads keys by name; the dialog's keys answer it below.
            if (!e.key.repeat) virel::Input::SetKey(SDL_GetKeyName(k), true);
            // Each character in keys_ is a dialog button's place counted from 1: Enter and y
            // choose the first button, Escape and n the second, and the digits of either key block
            // their own number.
            if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_y) keys_ += '1';
            else if (k == SDLK_ESCAPE || k == SDLK_n) keys_ += '2';
            else if (k >= SDLK_1 && k <= SDLK_9) keys_ += static_cast<char>('1' + (k - SDLK_1));
            else if (k >= SDLK_KP_1 && k <= SDLK_KP_9) keys_ += static_cast<char>('1' + (k - SDLK_KP_1));
            break;
        }
        default: break;
    }
}

void WindowFrontEnd::AnswerFromKeys() {
    auto shown = ModalDialog::Shown();
    if (shown.empty()) {
        keys_.clear();  // keys pressed with no dialog shown are not kept for later
        return;
    }
    ModalDialog* top = shown.back();
    while (!keys_.empty()) {
        // Turns the digit into an index from 0, so '3' means index 2. The key is removed before it
        // is tried, so one with no matching button, or that the dialog does not accept, is skipped
        // and the next is tried.
        size_t index = static_cast<size_t>(keys_.front() - '1');
        keys_.erase(0, 1);
        if (index < top->ButtonCount() && top->Answer(index)) return;  // one answer a frame
    }
}

void WindowFrontEnd::Tick() {
    if (!isOpen()) return;
    // Offscreen, a frame is drawn only for the screenshot.
    if (!window_ && (options_.screenshotAfter == 0 || !screenshotWritten_.empty())) return;
    double now = Time::realtimeSinceStartup();
    // Limits drawing to maxFps: at 60, a frame 10 ms after the last is skipped, as 16.7 ms must
    // pass. A negative lastDraw_ forces a draw, and a requested quit does too, so the last state
    // is still shown.
    if (lastDraw_ < 0 || now - lastDraw_ >= 1.0 / options_.maxFps || Application::quitRequested()) {
        lastDraw_ = now;
        Draw();
    }
    AnswerFromKeys();
}

void WindowFrontEnd::Draw() {
    if (!isOpen()) return;
    // The layout must match the pixels being painted, so a resolution set elsewhere since the last
    // UpdateSize is replaced by this front end's own.
    if (width_ != Screen::width() || height_ != Screen::height()) Screen::SetResolution(width_, height_);
    Canvas::UpdateAll();
    painter_->Paint(BuildDrawList(width_, height_), options_.background);
    ++framesDrawn_;
    // A screenshotAfter of 0 leaves the picture to Finish. The count is compared with "at least",
    // so if writing fails, later frames try again until a file is written.
    if (!options_.screenshotFile.empty() && screenshotWritten_.empty() && options_.screenshotAfter > 0 &&
        framesDrawn_ >= options_.screenshotAfter)
        WriteScreenshot();
    // Comes after the screenshot because SDL does not promise the frame's contents once it has
    // been presented.
    if (window_) SDL_RenderPresent(renderer_);
    // Must follow the painting, as textures that were not used since the previous call are dropped
    // here.
    texts_->EndFrame();
}

// Returns an image of width 0 when there is no renderer or the read fails; WriteScreenshot tests
// for that. Rows are packed without padding, width * 3 bytes each, so 800x600 takes 1,440,000
// bytes.
RgbImage WindowFrontEnd::Capture() const {
    RgbImage image;
    if (!renderer_) return image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(static_cast<size_t>(width_) * height_ * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, image.pixels.data(), width_ * 3) != 0) {
        Debug::LogError(std::string("window: cannot read the frame: ") + SDL_GetError());
        return {};
    }
    return image;
}

void WindowFrontEnd::WriteScreenshot() {
    RgbImage image = Capture();
    screenshotError_ = image.width ? WritePng(options_.screenshotFile, image) : "cannot read the frame";
    if (screenshotError_.empty()) {
        // A name stored here marks the screenshot as done, which stops Draw and Finish from
        // writing another.
        screenshotWritten_ = options_.screenshotFile;
        Debug::Log("window: screenshot of frame " + std::to_string(framesDrawn_) + " written to " +
                   screenshotWritten_);
    } else {
        Debug::LogError("window: " + screenshotError_);
    }
}

// Returns the last screenshot error, or empty. If a file was asked for but not yet written, say
// because the run ended at frame 5 with screenshotAfter at 100, it draws one more frame with the
// threshold lowered to 1, which Draw's own count then meets, and puts the option back.
std::string WindowFrontEnd::Finish() {
    if (!isOpen() || options_.screenshotFile.empty() || !screenshotWritten_.empty()) return screenshotError_;
    int after = options_.screenshotAfter;
    options_.screenshotAfter = 1;  // the next frame drawn
    Draw();
    options_.screenshotAfter = after;
    return screenshotError_;
}

}  // namespace Quillan::Frontend
