#pragma once
// Driving the engine's frame loop from a test, bounded in real time.

#include <chrono>
#include <functional>
#include <thread>

#include "engine/Runtime.h"
#include "engine/web/WebRequest.h"

namespace pravel::testing {

// Runs frames (1/60 s of virtual time each, with a short real pause so the
// network can deliver) until `done` answers true or `seconds` of real time pass.
inline bool RunFramesUntil(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        virel::WebRequest::Pump();
        virel::Runtime::StepFor(1.0 / 60);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

inline void RunFrames(int count) {
    for (int i = 0; i < count; ++i) {
        virel::WebRequest::Pump();
        virel::Runtime::StepFor(1.0 / 60);
    }
}

}  // namespace pravel::testing
