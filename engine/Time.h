#pragma once
// Clocks and the engine's time values. The runtime reads one Clock each frame:
// RealClock in the app, VirtualClock in tests (which step time exactly).

#include <cstdint>
#include <memory>

namespace virel {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock started; monotonic.
    virtual double Now() const = 0;
    // Lets the frame loop wait for the next frame; a virtual clock returns at once.
    virtual void SleepUntil(double /*seconds*/) {}
};

class RealClock : public Clock {
public:
    RealClock();
    double Now() const override;
    void SleepUntil(double seconds) override;
private:
    std::int64_t startNs_;
};

class VirtualClock : public Clock {
public:
    double Now() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }
    void Set(double seconds) { now_ = seconds; }
private:
    double now_ = 0;
};

// Time values of the current frame (read on the main thread).
class Time {
public:
    static float time();                  // game time since start (scaled)
    static float unscaledTime();
    static float realtimeSinceStartup();  // straight from the clock, also mid-frame
    static float timeSinceLevelLoad();    // game time since the current scene loaded
    static float deltaTime();             // scaled; fixedDeltaTime inside FixedUpdate
    static float unscaledDeltaTime();
    static float fixedDeltaTime();        // default 0.02
    static void setFixedDeltaTime(float seconds);
    static float timeScale();             // 0 pauses game time
    static void setTimeScale(float scale);
    static std::int64_t frameCount();
    // Largest game-time step one frame may take (default 1/3 s).
    static float maximumDeltaTime();
    static void setMaximumDeltaTime(float seconds);
};

}  // namespace virel
