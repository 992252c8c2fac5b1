/*
 * Keeps the held state of keys and pointer buttons with the frame of their last press and release,
 * so a query for "this frame" is a comparison with the current frame number. Key changes wait in a
 * list until the early frame hook applies them, while pointer buttons change at once.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/input/EventSystem.h"

namespace virel {
namespace {

struct KeyState {
    bool down = false;
    // -1 means it has not happened since the last reset.
    std::int64_t pressed = -1, released = -1;  // frames
};

struct State {
    std::unordered_map<std::string, KeyState> keys;
    KeyState buttons[3];
    std::vector<std::pair<std::string, bool>> pendingKeys;
};

State& S() {
    static State s;
    return s;
}

void Apply(KeyState& k, bool down, std::int64_t frame) {
    // A repeated report of the same state changes nothing, so a held key does not count as pressed
    // again.
    if (k.down == down) return;
    k.down = down;
    (down ? k.pressed : k.released) = frame;
}

// Changes reported between frames are applied as the next frame begins.
void ApplyPendingKeys() {
    State& st = S();
    std::int64_t frame = Time::frameCount();
    // A press and release reported between the same two frames both get this frame: GetKeyDown and
    // GetKeyUp are true, GetKey is false.
    for (auto& [key, down] : st.pendingKeys) Apply(st.keys[key], down, frame);
    st.pendingKeys.clear();
}

void Hook() {
    // The static initializer registers the reset listener once per process.
    static const bool listening = [] {
        Runtime::AddResetListener([] { S() = State{}; });
        return true;
    }();
    (void)listening;
    Runtime::EnsureHook(FramePhase::Early, ApplyPendingKeys);
}

std::string Lower(std::string_view key) {
    std::string k(key);
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return k;
}

const KeyState* Key(std::string_view key) {
    auto& keys = S().keys;
    // Lowered as in SetKey, so "Space" finds "space".
    auto it = keys.find(Lower(key));
    return it == keys.end() ? nullptr : &it->second;
}

bool ValidButton(int b) { return b >= 0 && b < 3; }

}  // namespace

void Input::SetKey(std::string_view key, bool down) {
    if (key.empty()) return;
    Hook();
    S().pendingKeys.emplace_back(Lower(key), down);
}

bool Input::GetKey(std::string_view key) {
    const KeyState* k = Key(key);
    return k && k->down;
}
bool Input::GetKeyDown(std::string_view key) {
    const KeyState* k = Key(key);
    return k && k->pressed == Time::frameCount();
}
bool Input::GetKeyUp(std::string_view key) {
    const KeyState* k = Key(key);
    return k && k->released == Time::frameCount();
}
bool Input::anyKey() {
    // Pointer buttons do not count as keys here.
    for (const auto& [name, k] : S().keys)
        if (k.down) return true;
    return false;
}

void Input::SetPointerButton(int button, bool down) {
    if (!ValidButton(button)) return;
    // Reported by the event system as it delivers, inside the frame.
    Hook();
    Apply(S().buttons[button], down, Time::frameCount());
}
bool Input::GetMouseButton(int button) { return ValidButton(button) && S().buttons[button].down; }
bool Input::GetMouseButtonDown(int button) {
    return ValidButton(button) && S().buttons[button].pressed == Time::frameCount();
}
bool Input::GetMouseButtonUp(int button) {
    return ValidButton(button) && S().buttons[button].released == Time::frameCount();
}
Vector2 Input::mousePosition() {
    // Asking exists() first keeps a mere query from creating the event system.
    return EventSystem::exists() ? EventSystem::current().pointerPosition() : Vector2{};
}

}  // namespace virel
