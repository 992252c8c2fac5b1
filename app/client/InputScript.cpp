/*
 * Turns the text of an input script into events ordered by frame and plays them into the engine as
 * the frames come. Parse makes one or two events from a line and sorts once at the end; the hook
 * from Attach walks the list forward with a single index and relies on that order. The hook works
 * on its own copy, so parsing has to come before Attach. After an error text the output holds only
 * the events of the lines before the bad one, unsorted.
 */
#include "app/client/InputScript.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/input/EventSystem.h"
#include "engine/input/Input.h"

namespace quillan_client {

namespace {

// The whole word has to be a number: "12px" reads as 12 with 2 of 4 characters used and is
// refused. Words std::stof cannot read or that are out of range throw, and the catch turns that
// into false.
bool ReadNumber(std::istringstream& in, float& out) {
    std::string word;
    if (!(in >> word)) return false;
    try {
        std::size_t used = 0;
        out = std::stof(word, &used);
        return used == word.size();
    } catch (...) {
        return false;
    }
}

bool ReadButton(std::istringstream& in, int& out) {
    std::string word;
    // A missing word is no error and leaves `out` as it was, which is 0 in a new Event.
    if (!(in >> word)) return true;  // left by default
    if (word == "left") out = 0;
    else if (word == "right") out = 1;
    else if (word == "middle") out = 2;
    else return false;
    return true;
}

}  // namespace

std::string InputScript::Load(const std::string& path, InputScript& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the input script " + path;
    std::stringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path, out);
}

std::string InputScript::Parse(const std::string& text, const std::string& name, InputScript& out) {
    out.events_.clear();
    std::istringstream lines(text);
    std::string raw;
    // 1 is the lowest frame accepted. Equal frames pass the check below, so several lines may
    // share a frame and keep their order.
    long last = 1;
    for (int n = 1; std::getline(lines, raw); ++n) {
        // The cut is made at the first # wherever it stands, so a key name cannot contain one.
        if (auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream in(raw);
        std::string frameText, what;
        // Blank and comment-only lines add no event but still count in `n`, so errors name the
        // line as an editor shows it.
        if (!(in >> frameText)) continue;
        auto bad = [&](const std::string& why) { return name + ":" + std::to_string(n) + ": " + why; };
        Event e;
        e.line = n;
        try {
            std::size_t used = 0;
            e.frame = std::stol(frameText, &used);
            // The throw lands in the catch below, so "0", "-3", "10x" and "abc" all give the same
            // message.
            if (used != frameText.size() || e.frame < 1) throw std::invalid_argument(frameText);
        } catch (...) {
            return bad("a line starts with its frame, a number from 1 (got " + frameText + ")");
        }
        if (e.frame < last) return bad("frame " + frameText + " comes before the line above's");
        // Keeps the frame as written, before a tap or click adds 1: after "40 click 5 5" another
        // line at 40 is still accepted.
        last = e.frame;
        if (!(in >> what)) return bad("no event after the frame");
        // Held back until the line has been read to its end, so a line with a word too many adds
        // nothing.
        std::vector<Event> made;
        if (what == "key") {
            std::string a, b;
            in >> a >> b;
            if (a.empty()) return bad("key needs a key name (key [down|up] NAME)");
            // Followed by a name, `down` or `up` is the action; alone it is the key itself, so "20
            // key up" presses a key called up at 20 and releases it at 21.
            if ((a == "down" || a == "up") && !b.empty()) {
                e.kind = a == "down" ? Kind::KeyDown : Kind::KeyUp;
                e.key = b;
                made.push_back(e);
            } else if (b.empty()) {
                e.kind = Kind::KeyDown;
                e.key = a;
                made.push_back(e);
                e.kind = Kind::KeyUp;
                ++e.frame;
                made.push_back(e);
            } else {
                return bad("key takes [down|up] NAME");
            }
        } else if (what == "down" || what == "up" || what == "move" || what == "click" || what == "scroll") {
            if (!ReadNumber(in, e.position.x) || !ReadNumber(in, e.position.y))
                return bad(what + " needs a position X Y in screen pixels");
            if (what == "scroll") {
                if (!ReadNumber(in, e.delta.x) || !ReadNumber(in, e.delta.y)) return bad("scroll needs X Y DX DY");
                e.kind = Kind::Scroll;
                made.push_back(e);
            } else if (what == "move") {
                e.kind = Kind::PointerMove;
                made.push_back(e);
            } else {
                if (!ReadButton(in, e.button)) return bad(what + ": the button is left, right or middle");
                e.kind = what == "up" ? Kind::PointerUp : Kind::PointerDown;
                made.push_back(e);
                if (what == "click") {
                    e.kind = Kind::PointerUp;
                    ++e.frame;
                    made.push_back(e);
                }
            }
        } else if (what == "quit") {
            e.kind = Kind::Quit;
            std::string code;
            if (in >> code) {
                try {
                    std::size_t used = 0;
                    e.code = std::stoi(code, &used);
                    // A POSIX exit status carries eight bits, hence the limit of 255.
                    if (used != code.size() || e.code < 0 || e.code > 255) throw std::invalid_argument(code);
                } catch (...) {
                    return bad("quit takes an exit code from 0 to 255 (got " + code + ")");
                }
            }
            made.push_back(e);
        } else {
            return bad("unknown event " + what + " (key, down, up, move, click, scroll, quit)");
        }
        std::string rest;
        if (in >> rest) return bad("unexpected " + rest + " at the end of the line");
        out.events_.insert(out.events_.end(), made.begin(), made.end());
    }
    // A press and its release made from one line may pass a later line's frame.
    std::stable_sort(out.events_.begin(), out.events_.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return {};
}

void InputScript::Attach(std::function<bool()> begun) {
    // The events and both counters live behind shared pointers: the hook's captures are const, and
    // it must not depend on this object staying alive.
    auto events = std::make_shared<std::vector<Event>>(events_);
    auto next = std::make_shared<std::size_t>(0);
    auto start = std::make_shared<std::int64_t>(-1);
    virel::Runtime::AddHook(virel::FramePhase::Early, [begun = std::move(begun), start, events, next] {
        // -1 stands for not begun. `begun` is asked once a frame until it answers true and not
        // again after that.
        if (*start < 0) {
            if (!begun()) return;
            *start = virel::Time::frameCount();
            virel::Debug::Log("input script: " + std::to_string(events->size()) + " events from the next frame on");
            return;
        }
        // If `begun` answers true at frame count 200, nothing is delivered then, and count 201
        // gives 1, the script's first frame.
        long frame = static_cast<long>(virel::Time::frameCount() - *start);
        // With <= rather than ==, events whose frame was passed over are still delivered, late but
        // in order. The index only moves forward, so none is delivered twice.
        for (; *next < events->size() && (*events)[*next].frame <= frame; ++*next) {
            const Event& e = (*events)[*next];
            // ReadButton's 0, 1 and 2 are taken over as the engine's button values, so the two
            // numberings must stay in step.
            auto button = static_cast<virel::InputButton>(e.button);
            switch (e.kind) {
            case Kind::KeyDown: virel::Input::SetKey(e.key, true); break;
            case Kind::KeyUp: virel::Input::SetKey(e.key, false); break;
            case Kind::PointerDown: virel::EventSystem::current().InjectPointerDown(e.position, button); break;
            case Kind::PointerUp: virel::EventSystem::current().InjectPointerUp(e.position, button); break;
            case Kind::PointerMove: virel::EventSystem::current().InjectPointerMove(e.position); break;
            case Kind::Scroll: virel::EventSystem::current().InjectScroll(e.position, e.delta); break;
            case Kind::Quit:
                virel::Debug::Log("input script: quit at frame " + std::to_string(e.frame));
                virel::Application::Quit(e.code);
                break;
            }
        }
    });
}

}  // namespace quillan_client
