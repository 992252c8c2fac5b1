#pragma once
// The cross-binding adaptor for script classes deriving from the engine's
// behaviour component. Its host side, Adaptor, is a behaviour component that
// carries the script object and forwards the engine's callbacks to the
// script methods of the same name (each looked up once, by name and parameter
// count, in the script class and then its script bases).

#include <any>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Registrations.h"

namespace Quillan::Interp {
class Domain;
}

// The engine callbacks a behaviour component has besides Awake and Start, with
// the parameter count each is looked up with.
struct BehaviourCallback {
    const char* name;
    int parameters;
};
inline constexpr std::array<BehaviourCallback, 59> kBehaviourCallbacks = {{
    {"Update", 0}, {"FixedUpdate", 0}, {"LateUpdate", 0},
    {"OnEnable", 0}, {"OnDisable", 0}, {"OnDestroy", 0}, {"OnValidate", 0},
    {"OnTriggerEnter", 1}, {"OnTriggerStay", 1}, {"OnTriggerExit", 1},
    {"OnCollisionEnter", 1}, {"OnCollisionStay", 1}, {"OnCollisionExit", 1},
    {"OnTriggerEnter2D", 1}, {"OnTriggerStay2D", 1}, {"OnTriggerExit2D", 1},
    {"OnCollisionEnter2D", 1}, {"OnCollisionStay2D", 1}, {"OnCollisionExit2D", 1},
    {"OnControllerColliderHit", 1}, {"OnJointBreak", 1}, {"OnJointBreak2D", 1},
    {"OnAnimatorMove", 0}, {"OnAnimatorIK", 1},
    {"OnApplicationFocus", 1}, {"OnApplicationPause", 1}, {"OnApplicationQuit", 0},
    {"OnBecameVisible", 0}, {"OnBecameInvisible", 0},
    {"OnMouseDown", 0}, {"OnMouseDrag", 0}, {"OnMouseEnter", 0}, {"OnMouseExit", 0},
    {"OnMouseOver", 0}, {"OnMouseUp", 0}, {"OnMouseUpAsButton", 0},
    {"OnParticleCollision", 1}, {"OnParticleTrigger", 0}, {"OnParticleSystemStopped", 0},
    {"OnParticleUpdateJobScheduled", 0},
    {"OnPreCull", 0}, {"OnPreRender", 0}, {"OnPostRender", 0}, {"OnRenderObject", 0},
    {"OnWillRenderObject", 0}, {"OnRenderImage", 2},
    {"OnAudioFilterRead", 2},
    {"OnCanvasGroupChanged", 0}, {"OnCanvasHierarchyChanged", 0},
    {"OnTransformChildrenChanged", 0}, {"OnTransformParentChanged", 0}, {"OnBeforeTransformParentChanged", 0},
    {"OnRectTransformDimensionsChange", 0}, {"OnDidApplyAnimationProperties", 0},
    {"OnDrawGizmos", 0}, {"OnDrawGizmosSelected", 0}, {"OnGUI", 0},
    {"OnServerInitialized", 0}, {"OnConnectedToServer", 0},
}};
static_assert(kBehaviourCallbacks.back().name != nullptr, "every callback has a name");

class VirelBehaviourAdapter : public Quillan::Interp::CrossBindingAdaptor {
public:
    class Adaptor;

    std::string BaseTypeName() const override { return "Virel.VirelBehaviour"; }
    std::string AdaptorTypeName() const override { return "VirelBehaviourAdapter::Adaptor"; }
    // A new Adaptor (not yet on a scene object) carrying the script object.
    std::any CreateCLRInstance(Quillan::Interp::Domain& domain,
                               const Quillan::Interp::ScriptObject& instance) override;
};

class VirelBehaviourAdapter::Adaptor : public virel::Behaviour, public Quillan::Helper::ScriptCarrier {
public:
    Adaptor();
    Adaptor(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject instance);
    ~Adaptor() override;
    std::string TypeName() const override { return "VirelBehaviourAdapter.Adaptor"; }

    Quillan::Interp::ScriptObject instance;
    std::shared_ptr<Quillan::Interp::Domain> appdomain;
    bool isQBehaviour = false;
    bool isVirelBehaviour = true;
    bool destoryed = false;
    bool awaked = false;
    bool isAwaking = false;

    // Stores the script object and the domain, makes this component its host
    // counterpart, and sets isQBehaviour from the script class.
    void SetInstance(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject script);

    // ScriptCarrier: SetCarried is SetInstance.
    const Quillan::Interp::ScriptObject& CarriedScript() const override { return instance; }
    void SetCarried(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject script) override {
        SetInstance(std::move(domain), std::move(script));
    }

    // Engine callbacks.
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool focus) override;
    void OnApplicationPause(bool pause) override;
    void OnApplicationQuit() override;

    // Any of the 59 callbacks by name, with its arguments (script objects or
    // pointers at values). Unknown names do nothing.
    void Forward(std::string_view callback, void** args = nullptr);
    // Clears every cached lookup so each script method is looked up again.
    void Reset();
    std::string ToString() const override;

    // How many awake routines are waiting for their object to become active.
    static std::size_t PendingAwakeCount();

private:
    struct Cached {
        Quillan::Interp::ScriptMethod method;
        Quillan::Interp::ScriptMethod::VoidThunk thunk = nullptr;  // parameterless callbacks
        bool got = false;
    };
    Quillan::Interp::ScriptMethod Lookup(Cached& cache, const char* name, int parameters) const;
    bool Gated() const { return !isQBehaviour && isVirelBehaviour && !instance.IsNull(); }
    void ForwardAt(std::size_t index, void** args);
    void RunAwake();
    void Pin();
    friend struct AwakeWaiter;

    // The script object held still, so the per-frame callbacks can call it
    // through native entries without a handle lookup.
    std::uint32_t pinned_ = 0;
    MonoObject* pinnedObject_ = nullptr;

    Cached mAwakeMethod_, mStartMethod_;
    mutable std::array<Cached, kBehaviourCallbacks.size()> callbacks_{};
    mutable Cached toString_;
    // The frame in which the awake routine, finishing as the engine woke the
    // component, forwarded the enable callback (-1: none); the engine's own
    // enable callback that follows is not forwarded a second time.
    long long enableForwardedInFrame_ = -1;
};
