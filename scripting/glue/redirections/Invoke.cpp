// Delayed calls of script methods: scheduled, cancelled and queried here,
// measured in the engine's real time scaled by its time scale; the calls
// themselves are queued to the main-thread dispatcher.
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Loom.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "scripting/glue/helpers/RegisterHelpers.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptMethod;
using Quillan::Interp::ScriptObject;
using Quillan::Interp::ScriptType;

namespace {

using Token = std::shared_ptr<CancellationSource>;
using TokenMap = RegisterHostMethodRedirectionHelper::InvokeTokenMap;

TokenMap& InvokeTokens() { return RegisterHostMethodRedirectionHelper::_invokeTokens; }
TokenMap& InvokeRepeatingTokens() { return RegisterHostMethodRedirectionHelper::_invokeRepeatingTokens; }

// One DoInvoke / DoInvokeRepeating routine, stepped once per frame.
struct Routine {
    ScriptObject target;
    ScriptMethod method;
    Token token;
    std::weak_ptr<virel::SceneObject> object;
    bool repeating = false;
    float rate = 0;
    // The current Wait: started at `since` (engine real time), `seconds` of game time.
    bool waiting = false;
    double since = 0;
    float seconds = 0;
};

std::vector<Routine>& Routines() {
    static std::vector<Routine> r;
    return r;
}

bool Gone(const std::weak_ptr<virel::SceneObject>& o) {
    auto go = o.lock();
    return !go || go->IsDestroyed();
}

void StartWait(Routine& r, float seconds) {
    r.waiting = seconds > 0;
    r.since = virel::Time::realtimeSinceStartup();
    r.seconds = seconds;
}

// Wait: over when the time is up (delay x 1000 / time scale milliseconds of
// real time; never while the time scale is 0) or the object is destroyed.
bool WaitOver(const Routine& r) {
    if (Gone(r.object)) return true;
    float scale = virel::Time::timeScale();
    if (scale <= 0) return false;
    double elapsedMs = (virel::Time::realtimeSinceStartup() - r.since) * 1000.0;
    return elapsedMs >= static_cast<double>(r.seconds) * 1000.0 / scale;
}

// Removes the method's entry if it is still this routine's.
void Remove(TokenMap& map, const Routine& r) {
    auto it = map.find(r.method.raw());
    if (it != map.end() && it->second == r.token) map.erase(it);
}

void Queue(const Routine& r) {
    Quillan::Core::Loom::QueueOnMainThread(
        [target = r.target, method = r.method](const std::any&) {
            try {
                method.Invoke(target);
            } catch (const std::exception& e) {
                // As an unobserved failure of an asynchronous operation.
                virel::Debug::LogException(e);
            }
        },
        {});
}

// One step of a routine; false when it has ended.
bool Step(Routine& r) {
    TokenMap& map = r.repeating ? InvokeRepeatingTokens() : InvokeTokens();
    if (r.token->cancelled) {
        // A cancelled wait ends the routine quietly; the call is not made.
        Remove(map, r);
        return false;
    }
    if (r.waiting) {
        if (!WaitOver(r)) return true;
        r.waiting = false;
    }
    if (!r.repeating) {
        // An entry whose scene object vanished during the wait stays.
        if (Gone(r.object)) return false;
        Queue(r);
        Remove(map, r);
        return false;
    }
    if (Gone(r.object)) {
        r.token->cancelled = true;  // the next pass removes the entry and stops
        return true;
    }
    Queue(r);
    StartWait(r, r.rate);
    return true;
}

void Poll() {
    auto& list = Routines();
    std::vector<Routine> current;
    current.swap(list);
    for (auto& r : current) {
        bool more = false;
        try {
            more = Step(r);
        } catch (const virel::MissingReferenceException&) {
            r.token->cancelled = true;
            more = r.repeating;
        } catch (const std::exception& e) {
            virel::Debug::LogException(e);
            more = false;
        }
        if (more) list.push_back(std::move(r));
    }
    // Routines started during the steps were appended to `list` meanwhile.
}

void Start(Routine r, float delay) {
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            Routines().clear();
            InvokeTokens().clear();
            InvokeRepeatingTokens().clear();
        });
        return true;
    }();
    (void)listening;
    virel::Runtime::EnsureHook(virel::FramePhase::AfterUpdate, Poll);
    StartWait(r, delay);
    // Without a delay the first pass runs at once, as the routine would.
    if (!r.waiting) {
        if (!Step(r)) return;
    }
    Routines().push_back(std::move(r));
}

struct Target {
    ScriptObject script;
    virel::Ref<virel::Behaviour> host;
};

// The script object a delayed-call handler was called on, and its host counterpart.
Target TargetOf(CallFrame& f) {
    if (!f.self || !IsScriptObject(*f.domain, f.self))
        Raise("System.InvalidCastException",
              "delayed calls of script methods take a script object, not a host behaviour component");
    Target t{f.domain->Wrap(f.self), Quillan::Interp::HostObject<virel::Behaviour>(f.self)};
    return t;
}

std::string NameArg(CallFrame& f) { return Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)); }

void Schedule(CallFrame& f, bool repeating) {
    Target t = TargetOf(f);
    std::string name = NameArg(f);
    float delay = f.Arg<float>(1);
    float rate = repeating ? f.Arg<float>(2) : 0.0f;
    ScriptMethod m = t.script.type().FindDeclaredMethod(name);
    if (!m) {
        if (repeating) t.host->InvokeRepeating(name, delay, rate);
        else t.host->Invoke(name, delay);
        return;
    }
    if (repeating && !(rate > 0)) {
        // As the engine's own repeating invocation: refused and reported.
        virel::Debug::LogError("InvokeRepeating " + name + " of " + t.script.type().fullName() +
                               ": the repeat rate must be greater than 0");
        return;
    }
    auto token = std::make_shared<CancellationSource>();
    (repeating ? InvokeRepeatingTokens() : InvokeTokens())[m.raw()] = token;
    Routine r;
    r.target = t.script;
    r.method = m;
    r.token = token;
    r.object = t.host->sceneObjectRef();
    r.repeating = repeating;
    r.rate = rate;
    Start(std::move(r), delay);
}

void CancelEntries(MonoMethod* m) {
    for (TokenMap* map : {&InvokeTokens(), &InvokeRepeatingTokens()}) {
        auto it = map->find(m);
        if (it != map->end()) it->second->cancelled = true;
    }
}

bool Pending(MonoMethod* m) {
    for (TokenMap* map : {&InvokeTokens(), &InvokeRepeatingTokens()}) {
        auto it = map->find(m);
        if (it != map->end() && !it->second->cancelled) return true;
    }
    return false;
}

}  // namespace

std::size_t InvokeState::InvokeEntries() { return InvokeTokens().size(); }
std::size_t InvokeState::InvokeRepeatingEntries() { return InvokeRepeatingTokens().size(); }
std::size_t InvokeState::Routines() { return Redirect::Routines().size(); }

void Invoke_1(CallFrame& f) { Schedule(f, false); }
void InvokeRepeating_2(CallFrame& f) { Schedule(f, true); }

void CancelInvoke_3(CallFrame& f) {
    Target t = TargetOf(f);
    t.host->CancelInvoke();
    for (const auto& m : t.script.type().DeclaredMethods()) CancelEntries(m.raw());
}

void CancelInvoke_4(CallFrame& f) {
    Target t = TargetOf(f);
    std::string name = NameArg(f);
    ScriptMethod m = t.script.type().FindDeclaredMethod(name);
    if (!m) t.host->CancelInvoke(name);
    else CancelEntries(m.raw());
}

void IsInvoking_5(CallFrame& f) {
    Target t = TargetOf(f);
    bool pending = t.host->IsInvoking();
    if (!pending)
        for (const auto& m : t.script.type().DeclaredMethods())
            if ((pending = Pending(m.raw()))) break;
    f.Return<MonoBoolean>(pending ? 1 : 0);
}

void IsInvoking_6(CallFrame& f) {
    Target t = TargetOf(f);
    std::string name = NameArg(f);
    bool pending = t.host->IsInvoking(name);
    if (!pending)
        if (ScriptMethod m = t.script.type().FindDeclaredMethod(name)) pending = Pending(m.raw());
    f.Return<MonoBoolean>(pending ? 1 : 0);
}

}  // namespace Quillan::Helper::Redirect
