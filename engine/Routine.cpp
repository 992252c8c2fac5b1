/*
 * Runs routines as stacks of coroutine frames, where the innermost frame decides what the whole
 * routine waits for. Launch wraps a Routine in a shared RoutineRunner, lists it and drives it to
 * its first wait. From then on StepRoutines asks Ready about the waiting runners, resumes the
 * ready ones with Drive and lets Forget drop the finished ones. The Begin functions store the
 * frame and time that Ready later compares. Stop destroys an idle routine's frames at once but
 * leaves a running one for Drive to clean up.
 */
#include "engine/Routine.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

namespace detail {

void RoutinePromiseBase::BeginFrameWait() {
    wait = WaitKind::Frame;
    // Ready wants a higher frame number than this, so the wait can't end in the frame it began.
    waitFrame = world().frameCount;
}

void RoutinePromiseBase::BeginGameTimeWait(float seconds) {
    auto& w = world();
    wait = WaitKind::GameTime;
    waitFrame = w.frameCount;
    waitUntil = w.time + seconds;
}

void RoutinePromiseBase::BeginRealTimeWait(float seconds) {
    auto& w = world();
    wait = WaitKind::RealTime;
    waitFrame = w.frameCount;
    // Seconds since startTime, the same scale Ready uses: at 3.0 elapsed, a wait of 0.5 ends at
    // 3.5.
    waitUntil = (w.clock->Now() - w.startTime) + seconds;
}

void RoutinePromiseBase::BeginEndOfFrameWait() {
    wait = WaitKind::EndOfFrame;
    waitFrame = world().frameCount;
}

void RoutinePromiseBase::BeginPoll(std::function<bool()> p) {
    wait = WaitKind::Poll;
    waitFrame = world().frameCount;
    poll = std::move(p);
}

RoutineRunner::~RoutineRunner() { DestroyFrames(); }

void RoutineRunner::DestroyFrames() {
    // Innermost first: an outer frame's locals may be used by the inner one.
    while (!stack.empty()) {
        auto h = stack.back();
        // Taken off both stacks before destroy, since destructors of the frame's locals may run
        // code that looks at this runner.
        stack.pop_back();
        promises.pop_back();
        h.destroy();
    }
    finished = true;
}

}  // namespace detail

namespace {

using detail::RoutineRunner;
using detail::WaitKind;

std::string Where(const RoutineRunner& r) {
    return r.owner ? " (in a routine of " + Engine::Describe(*r.owner) + ")" : " (in an engine routine)";
}

void LogRoutineException(const RoutineRunner& r, std::exception_ptr ex) {
    try {
        std::rethrow_exception(ex);
    } catch (const std::exception& e) {
        Debug::LogException(std::string(e.what()) + Where(r));
    } catch (...) {
        Debug::LogException("unknown exception" + Where(r));
    }
}

// Resumes the innermost frame and keeps going while frames finish or start
// nested routines; returns when the routine waits or ends.
void Drive(RoutineRunner& r) {
    // While set, StepList skips this runner and Stop only raises stopRequested, because a frame
    // can't be destroyed while it executes.
    r.running = true;
    while (!r.stack.empty() && !r.stopRequested) {
        auto h = r.stack.back();
        auto* p = r.promises.back();
        p->wait = WaitKind::None;
        p->poll = nullptr;
        h.resume();
        if (r.stopRequested) break;
        if (p->exception) {
            // Copied out because DestroyFrames frees the promise that holds it.
            auto ex = p->exception;
            r.running = false;
            r.DestroyFrames();
            LogRoutineException(r, ex);
            return;
        }
        if (h.done()) {
            r.stack.pop_back();
            r.promises.pop_back();
            h.destroy();
            continue;  // the awaiting frame goes on at once
        }
        // The child starts suspended and goes on top, so the loop resumes it next; its parent
        // continues only once it has finished.
        if (p->pendingChild) {
            auto child = Routine::Handle::from_address(p->pendingChild.address());
            p->pendingChild = {};
            child.promise().runner = &r;
            r.stack.push_back(child);
            r.promises.push_back(&child.promise());
            continue;
        }
        break;
    }
    r.running = false;
    if (r.stack.empty() || r.stopRequested) r.DestroyFrames();
}

bool Ready(RoutineRunner& r, bool endOfFrame) {
    auto& w = world();
    auto* p = r.promises.back();
    // The end-of-frame pass wakes only EndOfFrame waits, and the normal pass handles the others.
    // kTimeEpsilon gives the timed waits a small tolerance.
    switch (p->wait) {
        case WaitKind::None: return !endOfFrame;
        case WaitKind::Frame: return !endOfFrame && w.frameCount > p->waitFrame;
        case WaitKind::GameTime: return !endOfFrame && w.frameCount > p->waitFrame && w.time + kTimeEpsilon >= p->waitUntil;
        case WaitKind::RealTime:
            return !endOfFrame && w.frameCount > p->waitFrame && (w.clock->Now() - w.startTime) + kTimeEpsilon >= p->waitUntil;
        // There is no frame check here, so a poll that began earlier in this frame may succeed in
        // the same frame.
        case WaitKind::Poll: return !endOfFrame && p->poll && p->poll();
        case WaitKind::EndOfFrame: return endOfFrame;
    }
    return false;
}

void StepList(std::vector<std::shared_ptr<RoutineRunner>>& list, bool endOfFrame) {
    // Routines launched during the pass land past n and are left for the next one; they have
    // already run to their first wait.
    size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        // A copy, because driving a routine may grow the list and move its elements.
        std::shared_ptr<RoutineRunner> r = list[i];
        if (r->finished || r->running || r->stack.empty()) continue;
        bool ready = false;
        try {
            ready = Ready(*r, endOfFrame);
        } catch (...) {
            // A throwing poll predicate ends the routine like an exception from its body.
            auto ex = std::current_exception();
            r->DestroyFrames();
            LogRoutineException(*r, ex);
            continue;
        }
        if (ready) Drive(*r);
    }
}

void Forget(std::vector<std::shared_ptr<RoutineRunner>>& list) {
    std::erase_if(list, [](const std::shared_ptr<RoutineRunner>& r) {
        if (!r->finished) return false;
        if (r->owner && !r->owner->IsDestroyed()) {
            auto& own = Engine::StateOf(*r->owner).routines;
            std::erase(own, r);
        }
        return true;
    });
}

RoutineHandle Launch(Routine routine, Behaviour* owner, std::vector<std::shared_ptr<RoutineRunner>>& list) {
    auto h = routine.Release();
    auto r = std::make_shared<RoutineRunner>();
    r->owner = owner;
    h.promise().runner = r.get();
    r->stack.push_back(h);
    r->promises.push_back(&h.promise());
    // Listed before Drive, so a stop issued during the first stretch already finds the runner.
    list.push_back(r);
    if (owner) Engine::StateOf(*owner).routines.push_back(r);
    Drive(*r);
    return RoutineHandle{r};
}

void Stop(const std::shared_ptr<RoutineRunner>& r) {
    if (!r || r->finished) return;
    if (r->running) r->stopRequested = true;
    else r->DestroyFrames();
}

}  // namespace

void Engine::StepRoutines(bool endOfFrame) {
    auto& w = world();
    StepList(w.routines, endOfFrame);
    StepList(w.engineRoutines, endOfFrame);
    Forget(w.routines);
    Forget(w.engineRoutines);
}

void Engine::StopRoutinesOf(Behaviour& b) {
    auto& own = StateOf(b).routines;
    // Stop can run destructors of frame locals, which may change the owner's list during the loop.
    auto copy = own;
    for (auto& r : copy) Stop(r);
}

bool RoutineHandle::IsRunning() const {
    auto s = state.lock();
    return s && !static_cast<RoutineRunner*>(s.get())->finished;
}

RoutineHandle Behaviour::StartCoroutine(Routine routine) {
    if (!routine.valid()) return {};
    SceneObject* owner = Engine::OwnerRaw(*this);
    if (IsDestroyed() || !owner || !owner->activeInHierarchy()) {
        Debug::LogError("Coroutine couldn't be started because " + Engine::Describe(*this) +
                        (IsDestroyed() ? " is destroyed" : " is not active"));
        return {};
    }
    return Launch(std::move(routine), this, world().routines);
}

void Behaviour::StopCoroutine(const RoutineHandle& handle) {
    auto s = std::static_pointer_cast<RoutineRunner>(handle.state.lock());
    // A handle to another behaviour's routine is ignored.
    if (s && s->owner == this) Stop(s);
}

void Behaviour::StopAllCoroutines() { Engine::StopRoutinesOf(*this); }

RoutineHandle StartRoutine(Routine routine) {
    if (!routine.valid()) return {};
    return Launch(std::move(routine), nullptr, world().engineRoutines);
}

void StopRoutine(const RoutineHandle& handle) {
    Stop(std::static_pointer_cast<RoutineRunner>(handle.state.lock()));
}

}  // namespace virel
