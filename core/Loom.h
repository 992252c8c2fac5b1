#pragma once
// The main-thread dispatcher: other threads hand work back to the main
// thread, main-thread code starts work on the thread pool, and either side
// delays work by seconds of game time. One component on a scene object
// "Loom", created on first use (from the main thread) and kept across scene
// loads.
//
// Work queued for the main thread runs in the dispatcher's Update: immediate
// items first, in queue order, then delayed items whose due time has come,
// in insertion order. Items queued while a frame's items run are picked up
// the next frame. Callbacks run outside the locks, so they may queue more.

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Component.h"

namespace Quillan::Core {

// A callback of one untyped argument.
using LoomAction = std::function<void(const std::any& param)>;

class Loom : public virel::Behaviour {
public:
    struct NoDelayedQueueItem {
        LoomAction action;
        std::any param;
    };
    struct DelayedQueueItem {
        float time;  // game time at which the work is due
        LoomAction action;
        std::any param;
    };

    // Limit of RunAsync actions running at once (8).
    static std::atomic<int> maxThreads;
    // RunAsync actions running now.
    static std::atomic<int> numThreads;

    std::string TypeName() const override { return "Loom"; }

    // Calls Initialize, then answers the dispatcher (null when not playing,
    // or after the dispatcher was disabled).
    static Loom* Current();
    // Creates the dispatcher object if none was created or announced yet and
    // the application is playing. Does nothing off the main thread.
    static void Initialize();

    // Queues `taction(tparam)` for the main thread: the next frame when
    // `time` is exactly 0, else once game time reaches now + `time`. Throws
    // std::runtime_error when there is no dispatcher.
    static void QueueOnMainThread(LoomAction taction, std::any tparam, float time = 0.0f);
    // Queues, the same way, a main-thread step that starts `taction(tparam)`
    // on the thread pool (not counted against maxThreads).
    static void QueueOnOtherThread(LoomAction taction, std::any tparam, float time = 0.0f);
    // Waits (polling every 100 ms) until fewer than maxThreads actions run,
    // then runs `a` on the thread pool. Always answers an empty handle.
    static std::shared_ptr<std::thread> RunAsync(std::function<void()> a);
    // Thread-pool entry of RunAsync: `action` holds a std::function<void()>.
    static void RunAction(const std::any& action);

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;

private:
    static void Enqueue(LoomAction action, std::any param, float time);
    // Runs one queued item; a throw is logged and the frame's other items still run.
    static void RunGuarded(const LoomAction& action, const std::any& param);

    std::mutex _actionsLock;
    std::vector<NoDelayedQueueItem> _actions;
    std::atomic<size_t> _actionsCount{0};
    std::mutex _delayedLock;
    std::vector<DelayedQueueItem> _delayed;
    std::atomic<size_t> _delayedCount{0};

    // Main thread only: the frame's working copies, cleared and reused.
    std::vector<NoDelayedQueueItem> _currentActions;
    std::vector<DelayedQueueItem> _currentDelayed;
    std::vector<DelayedQueueItem> _notDue;

    // Game time of the current frame, readable from any thread.
    std::atomic<float> _gameTime{0};
    int _timeHook = -1;
};

}  // namespace Quillan::Core
