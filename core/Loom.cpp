#include "core/Loom.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "core/ThreadPool.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace Quillan::Core {

std::atomic<int> Loom::maxThreads{8};
std::atomic<int> Loom::numThreads{0};

namespace {

std::atomic<Loom*> current{nullptr};
std::atomic<bool> initialized{false};

// Every dispatcher ever created stays allocated, so another thread that has
// just read `current` can still queue on it safely after it is destroyed.
// Intentionally never freed (no teardown order at exit).
std::vector<virel::Ref<Loom>>& Kept() {
    static auto* kept = new std::vector<virel::Ref<Loom>>();
    return *kept;
}

void ListenForReset() {
    static const bool once = [] {
        virel::Runtime::AddResetListener([] {
            current = nullptr;
            initialized = false;
        });
        return true;
    }();
    (void)once;
}

}  // namespace

Loom* Loom::Current() {
    Initialize();
    return current.load(std::memory_order_acquire);
}

void Loom::Initialize() {
    if (initialized.load(std::memory_order_acquire) || !virel::Application::isPlaying()) return;
    // Scene objects are made on the main thread only.
    if (!virel::Runtime::IsMainThread()) return;
    initialized = true;
    auto obj = virel::SceneObject::Create("Loom");
    obj->AddComponent<Loom>();  // Awake announces it
    virel::Object::DontDestroyOnLoad(obj);
}

void Loom::Awake() {
    ListenForReset();
    Kept().push_back(std::static_pointer_cast<Loom>(shared_from_this()));
    _gameTime = virel::Time::time();
    _timeHook = virel::Runtime::AddHook(virel::FramePhase::Early, [this] { _gameTime = virel::Time::time(); });
    current.store(this, std::memory_order_release);
    initialized = true;
    virel::Object::DontDestroyOnLoad(sceneObjectRef());
}

void Loom::OnDisable() {
    Loom* self = this;
    current.compare_exchange_strong(self, nullptr);
}

void Loom::OnDestroy() {
    if (_timeHook >= 0) virel::Runtime::RemoveHook(_timeHook);
    _timeHook = -1;
}

void Loom::Enqueue(LoomAction action, std::any param, float time) {
    Loom* loom = Current();
    if (!loom)
        throw std::runtime_error(
            "Loom: no dispatcher to queue on (the application is not playing, or the dispatcher was disabled)");
    // Items are built before taking the lock, so the lock covers the append only.
    if (time != 0.0f) {
        DelayedQueueItem item{loom->_gameTime.load() + time, std::move(action), std::move(param)};
        std::lock_guard lock(loom->_delayedLock);
        loom->_delayed.push_back(std::move(item));
        loom->_delayedCount.store(loom->_delayed.size(), std::memory_order_release);
    } else {
        NoDelayedQueueItem item{std::move(action), std::move(param)};
        std::lock_guard lock(loom->_actionsLock);
        loom->_actions.push_back(std::move(item));
        loom->_actionsCount.store(loom->_actions.size(), std::memory_order_release);
    }
}

void Loom::QueueOnMainThread(LoomAction taction, std::any tparam, float time) {
    Enqueue(std::move(taction), std::move(tparam), time);
}

void Loom::QueueOnOtherThread(LoomAction taction, std::any tparam, float time) {
    // The main-thread step only starts the background task; nothing comes back.
    LoomAction start = [taction = std::move(taction)](const std::any& p) {
        ThreadPool::Shared().Submit([taction, p] { taction(p); });
    };
    Enqueue(std::move(start), std::move(tparam), time);
}

std::shared_ptr<std::thread> Loom::RunAsync(std::function<void()> a) {
    Initialize();
    // Taking the slot is one atomic step, so the limit holds with many callers.
    for (;;) {
        int running = numThreads.load();
        if (running >= maxThreads.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (numThreads.compare_exchange_weak(running, running + 1)) break;
    }
    ThreadPool::Shared().Submit([action = std::any(std::move(a))] { RunAction(action); });
    return nullptr;
}

void Loom::RunAction(const std::any& action) {
    try {
        std::any_cast<const std::function<void()>&>(action)();
    } catch (const std::exception& e) {
        virel::Debug::LogError(e.what());
    } catch (...) {
        virel::Debug::LogError("unknown exception in a background action");
    }
    --numThreads;
}

void Loom::RunGuarded(const LoomAction& action, const std::any& param) {
    // The queue holds work from unrelated threads: one failing item must not
    // take the rest of the frame's work with it.
    try {
        action(param);
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
    } catch (...) {
        virel::Debug::LogException("unknown exception in a main-thread action");
    }
}

void Loom::Update() {
    if (_actionsCount.load(std::memory_order_acquire) > 0) {
        // The working copy is emptied outside the lock; swapping hands the
        // queue over in one step, and both vectors keep their capacity.
        _currentActions.clear();
        {
            std::lock_guard lock(_actionsLock);
            std::swap(_currentActions, _actions);
            _actionsCount.store(0, std::memory_order_relaxed);
        }
        for (auto& item : _currentActions) RunGuarded(item.action, item.param);
    }
    if (_delayedCount.load(std::memory_order_acquire) == 0) return;
    {
        std::lock_guard lock(_delayedLock);
        const float now = virel::Time::time();
        _currentDelayed.clear();
        _notDue.clear();
        for (auto& item : _delayed) (item.time <= now ? _currentDelayed : _notDue).push_back(std::move(item));
        std::swap(_delayed, _notDue);
        _delayedCount.store(_delayed.size(), std::memory_order_relaxed);
    }
    for (auto& item : _currentDelayed) RunGuarded(item.action, item.param);
}

}  // namespace Quillan::Core
