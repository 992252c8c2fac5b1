#pragma once
// The state of keys and pointer buttons, frame by frame, for game code:
// held, pressed this frame, released this frame. Front ends report keys by
// name (SetKey; a change reported between frames counts for the next frame);
// the event system reports the pointer buttons as it delivers them.

#include <string>
#include <string_view>

#include "engine/Math.h"

namespace virel {

class Input {
public:
    // A key by its name, lower case ("a", "space", "escape", "up", "return", ...).
    static void SetKey(std::string_view key, bool down);
    static bool GetKey(std::string_view key);
    static bool GetKeyDown(std::string_view key);
    static bool GetKeyUp(std::string_view key);
    static bool anyKey();

    // Pointer buttons 0 left, 1 right, 2 middle.
    static void SetPointerButton(int button, bool down);
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector2 mousePosition();
};

}  // namespace virel
