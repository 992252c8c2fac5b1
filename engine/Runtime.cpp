/*
 * Drives one process-wide world, built on first use or replaced by Reset, through frames that turn
 * a clock reading into scaled and unscaled time and then run the phases in a set order. The phases
 * share lists held in the world: hooks, behaviour callbacks, pending starts and pending destroys.
 * Callbacks may change those lists while they are walked, so removals leave marks or holes, and
 * Step closes the gaps after its last phase. Reset refuses to run inside a frame because Step
 * holds a reference to the world throughout.
 */
#include "engine/Runtime.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

namespace {

// The list lives outside the world, so listeners survive a Reset and are told about later ones
// too.
std::vector<std::function<void()>>& resetListeners() {
    static std::vector<std::function<void()>> listeners;
    return listeners;
}

// The calling thread becomes the main thread. Both times come from one clock reading, so the first
// frame's delta counts from here and not from the clock's origin.
std::unique_ptr<World> makeWorld(std::unique_ptr<Clock> clock, bool testWorld) {
    auto w = std::make_unique<World>();
    w->clock = std::move(clock);
    w->mainThread = std::this_thread::get_id();
    w->startTime = w->clock->Now();
    w->lastFrameTime = w->startTime;
    w->resetListeners = &resetListeners();
    (void)testWorld;
    return w;
}

std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

bool& initialising() {
    static bool flag = false;
    return flag;
}

void RunHooks(FramePhase phase) {
    auto& w = world();
    // Hooks may add or remove hooks; index access and shared ownership keep
    // the one running alive and the walk valid.
    for (size_t i = 0; i < w.hooks.size(); ++i) {
        std::shared_ptr<Hook> h = w.hooks[i];
        if (h->removed || h->phase != phase) continue;
        try {
            h->fn();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogException("unknown exception in a frame hook");
        }
    }
}

void CompactHooks() {
    auto& w = world();
    std::erase_if(w.hooks, [](const std::shared_ptr<Hook>& h) { return h->removed; });
}

// Closes the holes and keeps the order. With items [A, null, C], C moves to index 1, its slot is
// rewritten from 2 to 1 and the list shrinks to two. It must not run during a DispatchAll walk,
// whose index would then skip entries.
void CompactCallbackLists() {
    auto& w = world();
    for (int l = 0; l < 3; ++l) {
        auto& list = w.lists[l];
        if (list.holes == 0) continue;
        size_t out = 0;
        for (size_t i = 0; i < list.items.size(); ++i) {
            Behaviour* b = list.items[i];
            if (!b) continue;
            Engine::StateOf(*b).slots[l] = static_cast<std::int64_t>(out);
            list.items[out++] = b;
        }
        list.items.resize(out);
        list.holes = 0;
    }
}

template <void (Behaviour::*Fn)()>
void DispatchAll(World::ListIndex index, const char* what) {
    auto& items = world().lists[index].items;
    // Behaviours enabled during the walk are appended and run too; disabled
    // ones leave a hole (null).
    for (size_t i = 0; i < items.size(); ++i) {
        Behaviour* b = items[i];
        if (!b) continue;
        try {
            (b->*Fn)();
        } catch (const std::exception& e) {
            Debug::LogException(std::string(e.what()) + " (in " + what + " of " + Engine::Describe(*b) + ")");
        } catch (...) {
            Debug::LogException(std::string("unknown exception (in ") + what + " of " + Engine::Describe(*b) + ")");
        }
    }
}

void RunPendingStarts() {
    auto& w = world();
    if (w.pendingStarts.empty()) return;
    // The list is taken before the walk, so behaviours queued by a running Start land in the
    // emptied list and wait for the next call.
    auto pending = std::move(w.pendingStarts);
    w.pendingStarts.clear();
    for (auto& weak : pending) {
        auto obj = weak.lock();
        if (!obj || obj->IsDestroyed()) continue;
        auto& b = static_cast<Behaviour&>(*obj);
        auto& st = Engine::StateOf(b);
        // Cleared before the checks below, so a behaviour skipped as disabled can be queued again.
        st.startQueued = false;
        if (st.started) continue;
        if (!st.enabledNotified) continue;  // disabled meanwhile: queued again on enable
        st.started = true;
        Engine::RunCallback(b, "Start", &Behaviour::Start);
        // Start may have disabled or destroyed it.
        if (st.enabledNotified && !b.IsDestroyed()) Engine::JoinCallbackLists(b);
    }
}

// Spends the accumulated time in whole fixed steps and carries the rest. With a step of 0.02 and
// 0.05 accumulated, two steps run and 0.01 remains. The epsilon lets a step run when rounding
// leaves the sum a hair short.
void RunFixedSteps() {
    auto& w = world();
    w.fixedAccumulator += w.deltaTime;
    // The maximum delta bounds the steps per frame; the guard below bounds
    // them even for a tiny fixed step.
    int guard = 0;
    while (w.fixedDeltaTime > 0 && w.fixedAccumulator + kTimeEpsilon >= w.fixedDeltaTime && guard++ < 1000) {
        w.fixedAccumulator -= w.fixedDeltaTime;
        w.fixedTime += w.fixedDeltaTime;
        w.inFixedStep = true;
        DispatchAll<&Behaviour::FixedUpdate>(World::kFixedUpdate, "FixedUpdate");
        w.inFixedStep = false;
    }
    // After that many steps the backlog is dropped, otherwise it would carry into the following
    // frames.
    if (guard >= 1000) w.fixedAccumulator = 0;
}

void ProcessDestroys() {
    auto& w = world();
    if (w.pendingDestroys.empty()) return;
    std::vector<PendingDestroy> due;
    std::vector<PendingDestroy> later;
    for (auto& p : w.pendingDestroys) {
        if (p.dueGameTime <= w.time + kTimeEpsilon) due.push_back(std::move(p));
        else later.push_back(std::move(p));
    }
    // The later entries go back before anything is destroyed, so a destroy callback can queue
    // another entry without disturbing this walk. That entry waits for the next frame, even if
    // already due.
    w.pendingDestroys = std::move(later);
    for (auto& p : due)
        if (!p.object->IsDestroyed()) Engine::DestroyNow(p.object);
}

}  // namespace

World::~World() {
    for (auto& r : routines) r->DestroyFrames();
    for (auto& r : engineRoutines) r->DestroyFrames();
    routines.clear();
    engineRoutines.clear();
    invokes.clear();
    pendingDestroys.clear();
    pendingLoads.clear();
    hooks.clear();
    graveyard.clear();
    live.clear();
}

World* worldIfAny() { return worldSlot().get(); }

// The slot is filled before the application and scene setup, because EnsureActiveScene calls
// world() again and would otherwise recurse into another build.
World& world() {
    auto& slot = worldSlot();
    if (!slot) {
        slot = makeWorld(std::make_unique<RealClock>(), false);
        initialising() = true;
        Engine::ResetApplication(false);
        Engine::EnsureActiveScene();
        initialising() = false;
    }
    return *slot;
}

void Runtime::Step() {
    auto& w = world();
    if (w.stepping) {
        Debug::LogError("Runtime::Step called from inside a frame; ignored");
        return;
    }
    // The destructor clears the flag even when an exception leaves the frame, so the next Step
    // isn't refused.
    struct Stepping {
        World& w;
        explicit Stepping(World& world) : w(world) { w.stepping = true; }
        ~Stepping() { w.stepping = false; }
    } stepping(w);
    double now = w.clock->Now();
    // A clock that went backwards gives a delta of zero, never a negative one.
    double udt = std::max(0.0, now - w.lastFrameTime);
    w.lastFrameTime = now;
    ++w.frameCount;
    w.unscaledDeltaTime = udt;
    w.unscaledTime += udt;
    // The cap applies before the scale. With a maximum of 0.1, a 0.5 second stall at time scale 2
    // adds 0.2 to game time but 0.5 to unscaled time.
    w.deltaTime = std::min(udt, w.maximumDeltaTime) * w.timeScale;
    w.time += w.deltaTime;

    RunHooks(FramePhase::Early);
    RunPendingStarts();
    RunFixedSteps();
    DispatchAll<&Behaviour::Update>(World::kUpdate, "Update");
    RunHooks(FramePhase::AfterUpdate);
    Engine::StepRoutines(false);
    Engine::StepInvokes();
    RunPendingStarts();  // behaviours enabled during the frame get Start before LateUpdate
    DispatchAll<&Behaviour::LateUpdate>(World::kLateUpdate, "LateUpdate");
    RunHooks(FramePhase::Late);

    Engine::StepRoutines(true);
    RunHooks(FramePhase::EndOfFrame);
    ProcessDestroys();
    Engine::ProcessPendingLoads();
    if (w.quitRequested && !w.quitProcessed) Engine::DeliverQuit();

    CompactCallbackLists();
    CompactHooks();
    w.graveyard.clear();
}

// Advancing first makes the coming Step measure `dt` as its unscaled delta. With a real clock it
// throws before any state changes.
void Runtime::StepFor(double dt) {
    auto* vc = virtualClock();
    if (!vc) throw std::logic_error("Runtime::StepFor needs a VirtualClock (Runtime::Reset installs one)");
    vc->Advance(dt);
    Step();
}

void Runtime::Run(double targetFps) {
    auto& w = world();
    double period = targetFps > 0 ? 1.0 / targetFps : 0;
    while (!w.quitProcessed) {
        double start = w.clock->Now();
        Step();
        // The wait is measured from the frame's start, so work time counts: at 50 fps a frame that
        // took 0.005 leaves 0.015 to sleep.
        if (period > 0) w.clock->SleepUntil(start + period);
    }
}

void Runtime::Reset(std::unique_ptr<Clock> clock) {
    if (worldSlot() && worldSlot()->stepping)
        throw std::logic_error("Runtime::Reset called from inside a frame");
    bool testWorld = !clock;
    if (!clock) clock = std::make_unique<VirtualClock>();
    auto& slot = worldSlot();
    if (slot) {
        // Tear the old world down with its callbacks (OnDisable / OnDestroy),
        // so services that hold objects are told.
        auto& w = *slot;
        w.hooks.clear();
        Engine::ResetScenes();
        // Cleared after the scenes, since teardown callbacks may have queued more destroys, loads
        // or delayed calls.
        w.pendingDestroys.clear();
        w.pendingLoads.clear();
        w.invokes.clear();
        for (auto& r : w.routines) r->DestroyFrames();
        for (auto& r : w.engineRoutines) r->DestroyFrames();
        w.routines.clear();
        w.engineRoutines.clear();
        w.graveyard.clear();
        w.live.clear();
    }
    slot = makeWorld(std::move(clock), testWorld);
    Engine::ResetApplication(testWorld);
    Engine::ResetPrefs();
    Engine::EnsureActiveScene();
    // Copy: a listener may register another.
    auto listeners = resetListeners();
    for (auto& l : listeners) {
        try {
            l();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

Clock& Runtime::clock() { return *world().clock; }

VirtualClock* Runtime::virtualClock() { return dynamic_cast<VirtualClock*>(world().clock.get()); }

// A hook added while its own phase is running is reached by that same walk.
int Runtime::AddHook(FramePhase phase, std::function<void()> hook) {
    auto& w = world();
    int id = w.nextHookId++;
    w.hooks.push_back(std::make_shared<Hook>(Hook{id, phase, std::move(hook)}));
    return id;
}

int Runtime::EnsureHook(FramePhase phase, void (*hook)()) {
    for (const auto& h : world().hooks)
        if (h->service == hook && h->phase == phase && !h->removed) return h->id;
    int id = AddHook(phase, hook);
    // The plain function pointer is kept beside the callable because EnsureHook needs something it
    // can compare. The last entry is the one AddHook just appended.
    world().hooks.back()->service = hook;
    return id;
}

// Marks the hook instead of erasing it, so a walk in progress keeps its index. Step erases it at
// the end of the frame, and an unknown id changes nothing.
void Runtime::RemoveHook(int id) {
    for (auto& h : world().hooks)
        if (h->id == id) h->removed = true;
}

int Runtime::AddResetListener(std::function<void()> listener) {
    auto& l = resetListeners();
    l.push_back(std::move(listener));
    return static_cast<int>(l.size());
}

// If no world exists yet, this call builds one and the calling thread becomes its main thread.
bool Runtime::IsMainThread() { return std::this_thread::get_id() == world().mainThread; }

std::thread::id Runtime::mainThreadId() { return world().mainThread; }

bool Runtime::isPlaying() { return world().playing; }

}  // namespace virel
