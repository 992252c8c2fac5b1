/*
 * Turns the world's double-precision time fields into the floats that game code reads, and
 * supplies the steady-clock source behind real time. The getters narrow to float only on return,
 * so the running totals keep their precision. The setters drop or clamp values that would stop or
 * reverse the frame loop's time.
 */
#include "engine/Time.h"

#include <chrono>
#include <thread>

#include "engine/World.h"

namespace virel {

namespace {
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

RealClock::RealClock() : startNs_(SteadyNs()) {}

double RealClock::Now() const { return static_cast<double>(SteadyNs() - startNs_) * 1e-9; }

void RealClock::SleepUntil(double seconds) {
    double wait = seconds - Now();
    // A moment that has already passed gives a wait of zero or less, and the call returns at once.
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

float Time::time() { return static_cast<float>(world().time); }
float Time::unscaledTime() { return static_cast<float>(world().unscaledTime); }
float Time::realtimeSinceStartup() {
    auto& w = world();
    return static_cast<float>(w.clock->Now() - w.startTime);
}
float Time::timeSinceLevelLoad() {
    auto& w = world();
    return static_cast<float>(w.time - w.levelLoadTime);
}
float Time::deltaTime() {
    auto& w = world();
    return static_cast<float>(w.inFixedStep ? w.fixedDeltaTime : w.deltaTime);
}
float Time::unscaledDeltaTime() { return static_cast<float>(world().unscaledDeltaTime); }
float Time::fixedDeltaTime() { return static_cast<float>(world().fixedDeltaTime); }
void Time::setFixedDeltaTime(float seconds) {
    // Zero, negative and NaN values fail this test and leave the previous step in force.
    if (seconds > 0) world().fixedDeltaTime = seconds;
}
float Time::timeScale() { return static_cast<float>(world().timeScale); }
// Negative scales become 0, which pauses game time rather than running it backwards.
void Time::setTimeScale(float scale) { world().timeScale = scale < 0 ? 0 : scale; }
std::int64_t Time::frameCount() { return world().frameCount; }
float Time::maximumDeltaTime() { return static_cast<float>(world().maximumDeltaTime); }
void Time::setMaximumDeltaTime(float seconds) {
    if (seconds > 0) world().maximumDeltaTime = seconds;
}

}  // namespace virel
