#include "scripting/adaptors/VirelBehaviourAdapter.h"

#include <functional>
#include <vector>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/blob.h>

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptMethod;
using Quillan::Interp::ScriptObject;

// The waits of the awake and start routines: a check list polled once per
// frame, each entry re-checked after its real-time interval.
struct AwakeWaiter {
    // Weak, so a waiting routine does not keep its component alive; Poll drops the entry once the
    // component is gone.
    std::weak_ptr<VirelBehaviourAdapter::Adaptor> adaptor;
    double due = 0;
    std::function<bool(VirelBehaviourAdapter::Adaptor&)> step;  // true: done
};

namespace {
std::vector<AwakeWaiter>& Waiters() {
    static std::vector<AwakeWaiter> w;
    return w;
}

void Poll() {
    auto& list = Waiters();
    double now = virel::Time::realtimeSinceStartup();
    // Steps may add waiters; take the current ones out first.
    std::vector<AwakeWaiter> current;
    current.swap(list);
    for (auto& w : current) {
        auto a = w.adaptor.lock();
        if (!a) continue;
        // Not due yet: the entry goes back with its due time unchanged.
        if (now < w.due) {
            list.push_back(std::move(w));
            continue;
        }
        bool done = true;
        try {
            done = w.step(*a);
        } catch (const virel::MissingReferenceException&) {
            done = true;  // the scene object vanished: the routine ends silently
        }
        if (!done) {
            // With now = 10.000 the next check is due at 10.020: at 60 frames a second the poll at
            // 10.017 skips it and the one at 10.033 runs it.
            w.due = now + 0.020;
            list.push_back(std::move(w));
        }
    }
}

void Schedule(const std::shared_ptr<VirelBehaviourAdapter::Adaptor>& a, double delay,
              std::function<bool(VirelBehaviourAdapter::Adaptor&)> step) {
    // Reset removes every hook and keeps the listeners: one listener for the process.
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            Waiters().clear();
        });
        return true;
    }();
    (void)listening;
    // Requested on every call, because a reset takes the hook away while the listener above is
    // registered just once.
    virel::Runtime::EnsureHook(virel::FramePhase::AfterUpdate, Poll);
    Waiters().push_back({a, virel::Time::realtimeSinceStartup() + delay, std::move(step)});
}

void Report(const ScriptException& e) {
    // As the asynchronous-operation machinery reports an unobserved failure.
    virel::Debug::LogException(e);
}
}  // namespace

std::any VirelBehaviourAdapter::CreateCLRInstance(Domain& domain, const ScriptObject& instance) {
    auto a = std::make_shared<Adaptor>(domain.shared_from_this(), instance);
    return a;
}

VirelBehaviourAdapter::Adaptor::Adaptor() {
    // The callbacks the engine raises by message name reach the script too.
    for (std::size_t i = 0; i < kBehaviourCallbacks.size(); ++i) {
        const auto& cb = kBehaviourCallbacks[i];
        // Parameterless callbacks ignore the argument. The others need a MonoObject* or a
        // ScriptObject in it; a message holding another type is dropped.
        RegisterMessage(cb.name, [this, i](const std::any& arg) {
            if (kBehaviourCallbacks[i].parameters == 0) {
                ForwardAt(i, nullptr);
            } else if (auto* o = std::any_cast<MonoObject*>(&arg)) {
                // The second slot gives callbacks looked up with two parameters, such as
                // OnRenderImage, a null second argument.
                void* args[] = {*o, nullptr};
                ForwardAt(i, args);
            } else if (auto* s = std::any_cast<ScriptObject>(&arg)) {
                void* args[] = {s->get(), nullptr};
                ForwardAt(i, args);
            }
        });
    }
}

VirelBehaviourAdapter::Adaptor::Adaptor(std::shared_ptr<Domain> domain, ScriptObject script) : Adaptor() {
    instance = std::move(script);
    appdomain = std::move(domain);
    // Host binding is left to SetInstance, since shared_from_this cannot be used during
    // construction.
    Pin();
}

VirelBehaviourAdapter::Adaptor::~Adaptor() {
    if (pinned_) mono_gchandle_free(pinned_);
}

// Must follow every change of `instance`. The pinned handle stops the collector from moving or
// freeing the object, which keeps the raw pointer valid; handle 0 means nothing is pinned.
void VirelBehaviourAdapter::Adaptor::Pin() {
    if (pinned_) mono_gchandle_free(pinned_);
    pinnedObject_ = instance.get();
    pinned_ = pinnedObject_ ? mono_gchandle_new(pinnedObject_, true) : 0;
}

void VirelBehaviourAdapter::Adaptor::SetInstance(std::shared_ptr<Domain> domain, ScriptObject script) {
    appdomain = std::move(domain);
    instance = std::move(script);
    Pin();
    // The cached methods and native entries came from the previous script class.
    Reset();
    isQBehaviour = false;
    if (appdomain && !instance.IsNull()) {
        auto q = appdomain->FindType("Quillan.Core.QBehaviour");
        isQBehaviour = q && instance.type().DerivesFrom(q);
        if (instance.type().FindField("m_host"))
            Quillan::Interp::HostObjects::Bind(*appdomain, shared_from_this(), instance.get());
    }
}

ScriptMethod VirelBehaviourAdapter::Adaptor::Lookup(Cached& c, const char* name, int n) const {
    if (!c.got) {
        c.method = instance.IsNull() ? ScriptMethod() : instance.type().FindMethod(name, n);
        // A miss is remembered, but a null instance is not, so the lookup happens once a script
        // object has arrived.
        c.got = !instance.IsNull();
    }
    return c.method;
}

// Drops lookups only; the awake flags stay, so a script that has woken does not wake again.
void VirelBehaviourAdapter::Adaptor::Reset() {
    mAwakeMethod_ = {};
    mStartMethod_ = {};
    toString_ = {};
    for (auto& c : callbacks_) c = {};
}

// ---- awake routine ---------------------------------------------------------------

void VirelBehaviourAdapter::Adaptor::Awake() {
    if (instance.IsNull()) return;
    ScriptMethod awake = Lookup(mAwakeMethod_, "Awake", 0);
    if (!awake) return;
    if (isAwaking) {
        // The engine wakes the component when its object becomes active: a
        // routine still waiting for that finishes now, so the script's Awake
        // and enable callback come before its Start and first Update.
        if (!awaked && !destoryed && sceneObject().activeInHierarchy()) {
            RunAwake();
            // The engine raises the enable callback right after this Awake;
            // the routine has just forwarded it.
            if (awaked) enableForwardedInFrame_ = virel::Time::frameCount();
        }
        return;
    }
    // Set before any waiting, so a second engine call takes the branch above instead of queuing
    // another routine.
    isAwaking = true;
    auto self = std::static_pointer_cast<Adaptor>(shared_from_this());
    auto waiting = [](Adaptor& a) {
        return virel::Application::isPlaying() && !a.destoryed && !a.sceneObject().activeInHierarchy();
    };
    if (waiting(*this)) {
        Schedule(self, 0.020, [waiting](Adaptor& a) {
            // The engine's second call may have run Awake while this entry was queued; ending here
            // keeps it from running twice.
            if (a.awaked) return true;
            if (waiting(a)) return false;
            a.RunAwake();
            return true;
        });
        return;
    }
    RunAwake();
}

void VirelBehaviourAdapter::Adaptor::RunAwake() {
    if (destoryed || !virel::Application::isPlaying()) return;
    try {
        Lookup(mAwakeMethod_, "Awake", 0).InvokeRaw(instance.get(), nullptr);
        // Must precede OnEnable, which forwards nothing until awaked is set. If the script's Awake
        // throws, neither flag changes.
        awaked = true;
        isAwaking = false;
        OnEnable();
    } catch (const ScriptException& e) {
        // A null reference restarts the routine, which ends at once while
        // isAwaking is still set; anything else is reported.
        if (e.typeName() != "System.NullReferenceException") Report(e);
    }
}

namespace {
void StartAsRoutine(VirelBehaviourAdapter::Adaptor& a, MonoObject* routine) {
    MonoClass* enumerator = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
    if (!enumerator || !mono_object_isinst(routine, enumerator)) return;
    ScriptMethod start = a.instance.type().FindMethodInAllBases("StartCoroutine", 1);
    if (!start) return;
    void* args[] = {routine};
    start.InvokeRaw(a.instance.get(), args);
}
}  // namespace

void VirelBehaviourAdapter::Adaptor::Start() {
    if (isQBehaviour || !isVirelBehaviour) return;
    auto run = [](Adaptor& a) {
        if (a.isQBehaviour || !a.isVirelBehaviour || a.instance.IsNull()) return;
        ScriptMethod m = a.Lookup(a.mStartMethod_, "Start", 0);
        if (!m) return;
        // "IEnumerator Start()" is a routine: stepped from this frame on, as
        // the behaviour's StartCoroutine steps any other.
        MonoObject* routine = m.InvokeRaw(a.instance.get(), nullptr);
        if (routine) StartAsRoutine(a, routine);
    };
    if (instance.IsNull()) {
        // The binder stores the script object right after adding the component.
        Schedule(std::static_pointer_cast<Adaptor>(shared_from_this()), 0.001, [run](Adaptor& a) {
            try {
                run(a);
            } catch (const ScriptException& e) {
                Report(e);
            }
            return true;
        });
        return;
    }
    run(*this);
}

// Counts every queued entry, deferred Start calls included.
std::size_t VirelBehaviourAdapter::Adaptor::PendingAwakeCount() { return Waiters().size(); }

// ---- forwarded callbacks -----------------------------------------------------------

namespace {
constexpr std::size_t Index(std::string_view name) {
    for (std::size_t i = 0; i < kBehaviourCallbacks.size(); ++i)
        if (name == kBehaviourCallbacks[i].name) return i;
    // The table size stands for an unknown name; Forward checks for it before indexing.
    return kBehaviourCallbacks.size();
}
}  // namespace

void VirelBehaviourAdapter::Adaptor::ForwardAt(std::size_t i, void** args) {
    if (!Gated()) return;
    Cached& c = callbacks_[i];
    // Only parameterless callbacks get a thunk, so `args` can be ignored here.
    if (c.got && c.thunk) {
        // A script object of an earlier domain runs in its own domain.
        if (Domain::Current() != appdomain.get()) {
            Quillan::Interp::ScopeDomain scope(*appdomain);
            ScriptMethod::InvokeThunk(c.thunk, pinnedObject_);
            return;
        }
        ScriptMethod::InvokeThunk(c.thunk, pinnedObject_);
        return;
    }
    ScriptMethod m = Lookup(c, kBehaviourCallbacks[i].name, kBehaviourCallbacks[i].parameters);
    if (!m) return;
    // Callbacks without parameters run through the method's native entry
    // from now on (instance methods returning nothing only).
    if (kBehaviourCallbacks[i].parameters == 0 && !m.isStatic() && pinnedObject_ &&
        mono_type_get_type(mono_signature_get_return_type(mono_method_signature(m.raw()))) == MONO_TYPE_VOID &&
        !mono_class_is_valuetype(mono_method_get_class(m.raw())))
        c.thunk = m.Thunk();
    m.InvokeRaw(instance.get(), args);
}

void VirelBehaviourAdapter::Adaptor::Forward(std::string_view callback, void** args) {
    std::size_t i = Index(callback);
    if (i < kBehaviourCallbacks.size()) ForwardAt(i, args);
}

void VirelBehaviourAdapter::Adaptor::Update() { ForwardAt(Index("Update"), nullptr); }
void VirelBehaviourAdapter::Adaptor::FixedUpdate() { ForwardAt(Index("FixedUpdate"), nullptr); }
void VirelBehaviourAdapter::Adaptor::LateUpdate() { ForwardAt(Index("LateUpdate"), nullptr); }
void VirelBehaviourAdapter::Adaptor::OnEnable() {
    if (enableForwardedInFrame_ >= 0) {
        // If Awake finished in frame 120, an engine call in frame 120 is swallowed, while one in
        // frame 121 is forwarded. The mark is cleared either way, so it affects one call at most.
        bool same = enableForwardedInFrame_ == virel::Time::frameCount();
        enableForwardedInFrame_ = -1;
        if (same) return;
    }
    if (awaked) ForwardAt(Index("OnEnable"), nullptr);
}
void VirelBehaviourAdapter::Adaptor::OnDisable() { ForwardAt(Index("OnDisable"), nullptr); }
void VirelBehaviourAdapter::Adaptor::OnDestroy() {
    // Set before forwarding, and even when the gate blocks the script: a queued awake routine then
    // ends without running Awake.
    destoryed = true;
    ForwardAt(Index("OnDestroy"), nullptr);
}
void VirelBehaviourAdapter::Adaptor::OnApplicationFocus(bool focus) {
    // Mono takes value-type arguments as pointers to the value, so this local must live until the
    // call returns.
    MonoBoolean b = focus;
    void* args[] = {&b};
    ForwardAt(Index("OnApplicationFocus"), args);
}
void VirelBehaviourAdapter::Adaptor::OnApplicationPause(bool pause) {
    MonoBoolean b = pause;
    void* args[] = {&b};
    ForwardAt(Index("OnApplicationPause"), args);
}
void VirelBehaviourAdapter::Adaptor::OnApplicationQuit() { ForwardAt(Index("OnApplicationQuit"), nullptr); }

std::string VirelBehaviourAdapter::Adaptor::ToString() const {
    if (instance.IsNull()) return virel::Behaviour::ToString();
    // Bypasses the gate, so QBehaviour scripts answer here too.
    if (ScriptMethod m = Lookup(toString_, "ToString", 0))
        return Quillan::Interp::ToText(m.InvokeRaw(instance.get(), nullptr));
    return instance.type().fullName();
}
