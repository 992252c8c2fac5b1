#pragma once
// Helpers of the window tests: rect transforms for small canvases, and a
// world for window tests: a fresh engine on a virtual clock, a window
// of the given size, and mouse, wheel and key events pushed into the
// window's queue as the window system would deliver them.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "app/window/WindowFrontEnd.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/RectTransform.h"

namespace quillan_test {

// A rect transform object under `parent` (a root when null).
inline virel::Ref<virel::SceneObject> MakeRect(const char* name, virel::Transform* parent, virel::Vector2 anchorMin,
                                               virel::Vector2 anchorMax, virel::Vector2 size,
                                               virel::Vector2 position = {}) {
    auto o = virel::SceneObject::CreateWithTransform<virel::RectTransform>(name);
    auto& rt = static_cast<virel::RectTransform&>(o->transform());
    if (parent) rt.SetParent(parent, false);
    rt.setAnchorMin(anchorMin);
    rt.setAnchorMax(anchorMax);
    rt.setSizeDelta(size);
    rt.setAnchoredPosition(position);
    return o;
}

class WindowWorld : public testing::Test {
protected:
    void SetUp() override {
        // ctest runs these on a virtual display; by hand, run them under xvfb-run.
        ASSERT_TRUE(Quillan::Frontend::WindowFrontEnd::DisplayAvailable()) << "no display: run under xvfb-run";
        virel::Runtime::Reset();
    }
    void TearDown() override {
        window.reset();
        virel::Runtime::Reset();
    }

    // Opens the window (after the scene is built, so it draws it at once).
    void Open(int width, int height) {
        Quillan::Frontend::WindowOptions options;
        options.width = width;
        options.height = height;
        window = std::make_unique<Quillan::Frontend::WindowFrontEnd>(options);
        std::string error = window->Open();
        ASSERT_EQ(error, "");
        window->Attach();
        Frames(2);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) virel::Runtime::StepFor(1.0 / 60);
    }

    // Window pixels of a transform's centre.
    SDL_Point Centre(const virel::Transform& t) const {
        auto r = Quillan::Frontend::PixelRectOf(t, window->height());
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    void Button(bool down, SDL_Point at) const {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window->windowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = at.x;
        e.button.y = at.y;
        SDL_PushEvent(&e);
    }
    void Motion(SDL_Point at) const {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window->windowId();
        e.motion.x = at.x;
        e.motion.y = at.y;
        SDL_PushEvent(&e);
    }
    void Click(SDL_Point at) const {
        Button(true, at);
        Frames(2);
        Button(false, at);
        Frames(2);
    }
    // A drag of `steps` moves, one a frame.
    void Drag(SDL_Point from, SDL_Point to, int steps) const {
        Motion(from);
        Button(true, from);
        Frames(1);
        for (int i = 1; i <= steps; ++i) {
            Motion({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            Frames(1);
        }
        Button(false, to);
        Frames(1);
    }
    // The same drag by one finger (positions are fractions of the window).
    void FingerDrag(SDL_Point from, SDL_Point to, int steps) const {
        auto finger = [&](Uint32 type, SDL_Point at) {
            SDL_Event e{};
            e.type = type;
            e.tfinger.windowID = window->windowId();
            e.tfinger.touchId = 1;
            e.tfinger.fingerId = 7;
            e.tfinger.x = static_cast<float>(at.x) / static_cast<float>(window->width());
            e.tfinger.y = static_cast<float>(at.y) / static_cast<float>(window->height());
            e.tfinger.pressure = 1;
            SDL_PushEvent(&e);
        };
        finger(SDL_FINGERDOWN, from);
        Frames(1);
        for (int i = 1; i <= steps; ++i) {
            finger(SDL_FINGERMOTION, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
            Frames(1);
        }
        finger(SDL_FINGERUP, to);
        Frames(1);
    }
    void Wheel(float notches) const {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window->windowId();
        e.wheel.y = static_cast<Sint32>(notches);
        e.wheel.preciseY = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
    }
    void Key(SDL_Keycode key) const {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = window->windowId();
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }

    std::unique_ptr<Quillan::Frontend::WindowFrontEnd> window;
};

}  // namespace quillan_test
