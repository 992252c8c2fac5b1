#pragma once
// A script of input events for automated play tests (--input-script FILE):
// keys and pointer events delivered through the same input path as the
// window front end's, at frames counted from the game's start, so a CI job
// can play a level without a display.
//
// One event a line, "FRAME EVENT ARGS"; # starts a comment. Frames count
// from 1, the first frame after the game's scripts have started, and never
// go back. Positions are screen pixels with the origin at the lower left
// (as Input.mousePosition and the pointer events report them).
//   10 key down space        a key by its name (as Input.GetKey takes it)
//   12 key up space
//   20 key a                 pressed at 20, released at 21
//   30 down 640 216 [left|right|middle]
//   31 up 640 216 [button]
//   32 move 700 300
//   40 click 640 216 [button] down at 40, up at 41
//   50 scroll 640 216 0 -40  position, then the scroll delta
//   90 quit [CODE]           ends the run with CODE (default 0)

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace quillan_client {

class InputScript {
public:
    enum class Kind { KeyDown, KeyUp, PointerDown, PointerUp, PointerMove, Scroll, Quit };
    struct Event {
        long frame = 0;
        Kind kind = Kind::Quit;
        std::string key;
        virel::Vector2 position{}, delta{};
        int button = 0;  // 0 left, 1 right, 2 middle
        int code = 0;    // quit
        int line = 0;
    };

    // Reads a script; an error text naming the file and line, or empty.
    static std::string Load(const std::string& path, InputScript& out);
    static std::string Parse(const std::string& text, const std::string& name, InputScript& out);

    const std::vector<Event>& events() const { return events_; }
    // Hooks the script into the frames (before the first frame): once
    // `begun` answers true at the start of a frame, the next frame is the
    // script's frame 1; each event is delivered in the early phase of its frame.
    void Attach(std::function<bool()> begun);

private:
    std::vector<Event> events_;
};

}  // namespace quillan_client
