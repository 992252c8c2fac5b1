#pragma once
// The frame loop. One process-wide runtime on the main thread.
// A frame: clock read -> early hooks (web requests, input) -> pending Starts
// -> fixed steps (FixedUpdate) -> Update -> routines -> delayed calls ->
// LateUpdate -> late hooks -> end of frame (destroys complete, pending scene
// loads finish).

#include <functional>
#include <memory>
#include <thread>

#include "engine/Time.h"

namespace virel {

enum class FramePhase { Early, AfterUpdate, Late, EndOfFrame };

class Runtime {
public:
    // Runs one frame.
    static void Step();
    // Advances a VirtualClock by `dt` and runs one frame (tests). Requires
    // that the clock is a VirtualClock (installed by Reset by default).
    static void StepFor(double dt);
    // Runs frames until Application::Quit; `targetFps` paces a real clock.
    static void Run(double targetFps = 60.0);

    // Tears every scene, object, hook and setting down and starts afresh with
    // the given clock (a VirtualClock when null). Tests call it in SetUp.
    static void Reset(std::unique_ptr<Clock> clock = nullptr);
    static Clock& clock();
    static VirtualClock* virtualClock();  // null when the clock is real

    // Per-frame hooks for engine services that are not behaviours (web
    // requests, input, bundle operations). Returns an id for RemoveHook.
    static int AddHook(FramePhase phase, std::function<void()> hook);
    static void RemoveHook(int id);
    // A service's own per-frame hook, installed on first use: adds `hook` in
    // `phase` unless this world already runs it there. A Reset removes every
    // hook, so the service calls this on each use and the first call after a
    // Reset adds the hook again (once). Returns the hook's id.
    static int EnsureHook(FramePhase phase, void (*hook)());
    // Called on Reset, so services can drop their state.
    static int AddResetListener(std::function<void()> listener);

    static bool IsMainThread();
    static std::thread::id mainThreadId();
    static bool isPlaying();  // false once quit has been processed
};

}  // namespace virel
