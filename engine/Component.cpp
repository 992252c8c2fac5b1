#include "engine/Component.h"
#include "engine/CallbackOverrides.h"
#include "engine/EngineComponents.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

// Component.

Component::Component() = default;
Component::~Component() = default;

SceneObject& Component::sceneObject() const {
    CheckAlive();
    if (!ownerRaw_) throw MissingReferenceException("The " + TypeName() + " is not attached to a scene object.");
    return *ownerRaw_;
}

Ref<SceneObject> Component::sceneObjectRef() const {
    CheckAlive();
    return ownerRaw_ ? ownerRaw_->self() : nullptr;
}

Transform& Component::transform() const { return sceneObject().transform(); }

void Component::ReadFields(const nlohmann::json& fields) {
    // Without a table only null or an empty object is accepted, so a misspelt or misplaced field
    // is reported by name and not dropped silently.
    if (const FieldTable* table = Fields()) return table->Read(*this, fields);
    if (fields.is_null()) return;
    if (!fields.is_object()) throw std::runtime_error("fields: expected an object");
    if (!fields.empty())
        throw std::runtime_error("field '" + fields.begin().key() + "': " + TypeName() + " has no fields");
}

void Component::WriteFields(nlohmann::json& fields) const {
    if (const FieldTable* table = Fields()) table->Write(*this, fields);
}

void Component::CopyFrom(const Component& source) {
    if (const FieldTable* table = Fields()) {
        // The same table on both sides: the source is of this type (or of a
        // type that adds no fields to it).
        if (source.Fields() == table) table->Copy(*this, source);
        return;
    }
    nlohmann::json fields = nlohmann::json::object();
    source.WriteFields(fields);
    if (!fields.empty()) ReadFields(fields);
}

void Component::SendMessage(std::string_view method, const std::any& arg, SendMessageOptions options) {
    sceneObject().SendMessage(method, arg, options);
}
void Component::SendMessageUpwards(std::string_view method, const std::any& arg, SendMessageOptions options) {
    sceneObject().SendMessageUpwards(method, arg, options);
}
void Component::BroadcastMessage(std::string_view method, const std::any& arg, SendMessageOptions options) {
    sceneObject().BroadcastMessage(method, arg, options);
}

void Component::DoDestroy() {
    SceneObject* owner = ownerRaw_;
    if (owner && !Engine::ImplOf(*owner).destroying) {
        auto& comps = Engine::ImplOf(*owner).components;
        auto it = std::find_if(comps.begin(), comps.end(), [this](const Ref<Component>& c) { return c.get() == this; });
        if (it != comps.end()) {
            // The graveyard takes a reference before the list drops its own; otherwise the erase
            // could free this object while its DoDestroy is still running.
            world().graveyard.push_back(*it);
            comps.erase(it);
        }
    }
    Object::DoDestroy();
}

// CloneMap.

Ref<Object> CloneMap::Find(const Object* source) const {
    auto it = map_.find(source);
    return it == map_.end() ? nullptr : it->second;
}

void CloneMap::Add(const Object* source, Ref<Object> clone) { map_[source] = std::move(clone); }

// Behaviour.

Behaviour::Behaviour() : state_(std::make_unique<State>()) {}

Behaviour::~Behaviour() {
    // A behaviour freed without being destroyed (its world was reset) must
    // not leave a dangling entry behind.
    if (state_)
        for (auto& r : state_->routines) r->owner = nullptr;
    if (state_ && state_->inLists && worldIfAny()) Engine::LeaveCallbackLists(*this);
}

Behaviour::State& Engine::StateOf(Behaviour& b) { return *b.state_; }

void Behaviour::setEnabled(bool value) {
    if (enabled_ == value) return;
    // Stored before the owner is checked: under an inactive owner only the flag changes, and
    // BehaviourBecameActive reads it when it is next called. That method sends no OnEnable while
    // the flag is false, so the order matters.
    enabled_ = value;
    if (IsDestroyed()) return;
    SceneObject* owner = Engine::OwnerRaw(*this);
    if (!owner || !owner->activeInHierarchy()) return;
    if (value) Engine::BehaviourBecameActive(*this);
    else Engine::BehaviourBecameInactive(*this);
}

bool Behaviour::isActiveAndEnabled() const {
    if (!enabled_ || IsDestroyed()) return false;
    SceneObject* owner = Engine::OwnerRaw(*this);
    return owner && owner->activeInHierarchy();
}

void Behaviour::CopyFrom(const Component& source) {
    Component::CopyFrom(source);
    if (auto* b = dynamic_cast<const Behaviour*>(&source)) enabled_ = b->enabled_;
}

void Behaviour::DoDestroy() {
    if (IsDestroyed()) return;
    // OnDisable comes before OnDestroy, and both run before Component::DoDestroy takes the
    // component out of its owner's list. OnDestroy is skipped for a behaviour whose Awake never
    // ran.
    Engine::BehaviourBecameInactive(*this);
    Engine::StopRoutinesOf(*this);
    CancelInvoke();
    if (state_->awoken) Engine::RunCallback(*this, "OnDestroy", &Behaviour::OnDestroy);
    Component::DoDestroy();
}

void Engine::JoinCallbackLists(Behaviour& b) {
    auto& st = *b.state_;
    if (st.inLists) return;
    st.inLists = true;
    auto& w = world();
    const CallbackOverrides o = FindCallbackOverrides(b);
    const bool wanted[3] = {o.update, o.fixedUpdate, o.lateUpdate};
    for (int i = 0; i < 3; ++i) {
        if (!wanted[i]) continue;
        st.slots[i] = static_cast<std::int64_t>(w.lists[i].items.size());
        w.lists[i].items.push_back(&b);
    }
}

void Engine::LeaveCallbackLists(Behaviour& b) {
    auto& st = *b.state_;
    if (!st.inLists) return;
    st.inLists = false;
    auto& w = world();
    for (int i = 0; i < 3; ++i) {
        if (st.slots[i] < 0) continue;
        auto slot = static_cast<size_t>(st.slots[i]);
        auto& list = w.lists[i];
        if (slot < list.items.size() && list.items[slot] == &b) {
            // Emptied and not erased, so the slots of the others stay right and a walk over the
            // list is not shifted. From a, b, c, removing b leaves a, null, c with c still at slot
            // 2. Code that reads the list must skip nulls, and code that compacts it must update
            // the slots.
            list.items[slot] = nullptr;
            ++list.holes;
        }
        st.slots[i] = -1;
    }
}

// Contains what the callback throws, so the caller can carry on. The result says whether the
// behaviour is still alive, not whether the callback succeeded: one that threw without being
// destroyed gives true.
bool Engine::RunCallback(Behaviour& b, const char* what, void (Behaviour::*fn)()) {
    try {
        (b.*fn)();
    } catch (const std::exception& e) {
        Debug::LogException(std::string(e.what()) + " (in " + what + " of " + Describe(b) + ")");
    } catch (...) {
        Debug::LogException(std::string("unknown exception (in ") + what + " of " + Describe(b) + ")");
    }
    return !b.IsDestroyed();
}

void Engine::AwakeIfDue(Behaviour& b) {
    auto& st = *b.state_;
    if (st.awoken || b.IsDestroyed()) return;
    SceneObject* owner = OwnerRaw(b);
    if (!owner || !owner->activeInHierarchy()) return;
    // Set before the call, so an Awake that leads back here does not run twice, and one that
    // throws is not tried again.
    st.awoken = true;
    RunCallback(b, "Awake", &Behaviour::Awake);
}

void Engine::BehaviourBecameActive(Behaviour& b) {
    if (b.IsDestroyed()) return;
    SceneObject* owner = OwnerRaw(b);
    if (!owner || !owner->activeInHierarchy()) return;
    auto keep = b.shared_from_this();
    auto& st = *b.state_;
    if (!st.awoken) {
        AwakeIfDue(b);
        if (b.IsDestroyed() || !owner->activeInHierarchy()) return;
    }
    // Awake above runs for a disabled behaviour too, as long as its owner is active; from here on
    // the behaviour must be enabled. The enabledNotified flag keeps OnEnable and OnDisable in
    // pairs.
    if (!b.enabled_ || st.enabledNotified) return;
    st.enabledNotified = true;
    if (!RunCallback(b, "OnEnable", &Behaviour::OnEnable)) return;
    if (!st.enabledNotified) return;  // disabled inside OnEnable
    auto& w = world();
    if (!st.started) {
        // Enabling, disabling and enabling again before the start leaves one queue entry.
        // Per-frame lists are joined here only after the start.
        if (!st.startQueued) {
            st.startQueued = true;
            w.pendingStarts.push_back(b.weak_from_this());
        }
    } else {
        JoinCallbackLists(b);
    }
}

void Engine::BehaviourBecameInactive(Behaviour& b) {
    auto& st = *b.state_;
    // No OnEnable, no OnDisable. The flag is cleared and the lists are left before the callback,
    // so a nested call returns at once.
    if (!st.enabledNotified) return;
    st.enabledNotified = false;
    LeaveCallbackLists(b);
    RunCallback(b, "OnDisable", &Behaviour::OnDisable);
}

// Messages by name.

void Behaviour::RegisterMessage(std::string name, MessageHandler handler) {
    state_->messages[std::move(name)] = std::move(handler);
}

void Behaviour::RegisterMessage(std::string name, std::function<void()> handler) {
    state_->messages[std::move(name)] = [h = std::move(handler)](const std::any&) { h(); };
}

bool Behaviour::HasMessage(std::string_view name) const {
    return state_->messages.find(std::string(name)) != state_->messages.end();
}

bool Behaviour::ReceiveMessage(std::string_view name, const std::any& arg) {
    auto it = state_->messages.find(std::string(name));
    if (it == state_->messages.end()) return false;
    auto handler = it->second;  // the handler may re-register itself
    auto keep = shared_from_this();
    handler(arg);
    return true;
}

// Delayed calls.

void Behaviour::Invoke(std::string_view method, float delay) {
    auto& w = world();
    // A negative delay counts as 0: at time 10, delays 0.5 and -1 are due at 10.5 and 10.
    w.invokes.push_back(std::make_shared<InvokeEntry>(InvokeEntry{
        weak_from_this(), this, std::string(method), w.time + std::max(0.0f, delay), 0, false, false, w.frameCount}));
}

void Behaviour::InvokeRepeating(std::string_view method, float delay, float rate) {
    if (!(rate > 0)) {
        Debug::LogError("InvokeRepeating " + std::string(method) + " of " + Engine::Describe(*this) +
                        ": the repeat rate must be greater than 0");
        return;
    }
    auto& w = world();
    w.invokes.push_back(std::make_shared<InvokeEntry>(InvokeEntry{
        weak_from_this(), this, std::string(method), w.time + std::max(0.0f, delay), rate, true, false, w.frameCount}));
}

void Behaviour::CancelInvoke() {
    // Entries are marked here and erased at the end of StepInvokes, so a handler may cancel calls
    // while that loop is walking the vector.
    for (auto& e : world().invokes)
        if (e->behaviour == this) e->cancelled = true;
}

void Behaviour::CancelInvoke(std::string_view method) {
    for (auto& e : world().invokes)
        if (e->behaviour == this && e->method == method) e->cancelled = true;
}

bool Behaviour::IsInvoking() const {
    for (auto& e : world().invokes)
        if (e->behaviour == this && !e->cancelled) return true;
    return false;
}

bool Behaviour::IsInvoking(std::string_view method) const {
    for (auto& e : world().invokes)
        if (e->behaviour == this && !e->cancelled && e->method == method) return true;
    return false;
}

void Engine::StepInvokes() {
    auto& w = world();
    if (w.invokes.empty()) return;
    // The count is taken once, so calls scheduled by a handler wait for the next step even with no
    // delay. Each entry is copied as a shared pointer because such a call may reallocate the
    // vector.
    size_t n = w.invokes.size();
    for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<InvokeEntry> e = w.invokes[i];
        if (e->cancelled) continue;
        auto target = e->target.lock();
        if (!target || target->IsDestroyed()) {
            e->cancelled = true;
            continue;
        }
        if (w.time + kTimeEpsilon < e->due) continue;
        // Updated before the call, so a one-shot no longer shows in IsInvoking inside its own
        // handler. A repeating entry advances from its due time, not from now, and runs once per
        // step: due 1.0 with rate 0.5 at time 2.2 becomes 1.5 and runs again on the next step.
        if (!e->repeating) e->cancelled = true;
        else e->due += e->rate;
        auto& b = static_cast<Behaviour&>(*target);
        try {
            if (!b.ReceiveMessage(e->method, {}))
                Debug::LogError("Invoke: method '" + e->method + "' couldn't be called: " + Describe(b) +
                                " has no such message");
        } catch (const std::exception& ex) {
            Debug::LogException(std::string(ex.what()) + " (in invoked " + e->method + " of " + Describe(b) + ")");
        }
    }
    std::erase_if(w.invokes, [](const std::shared_ptr<InvokeEntry>& e) { return e->cancelled; });
}

// Registry.

const std::string* Engine::InternTypeName(std::string_view name) {
    static std::mutex mutex;
    // Set nodes do not move and the set is never deleted, so the returned pointers stay valid to
    // the end of the process and equal names give equal pointers.
    static std::set<std::string, std::less<>>* names = new std::set<std::string, std::less<>>;
    std::lock_guard lock(mutex);
    auto it = names->find(name);
    if (it == names->end()) it = names->emplace(name).first;
    return &*it;
}

const std::string& Engine::RegisteredName(const Component& c) {
    static const std::string none;
    return c.registeredName_ ? *c.registeredName_ : none;
}

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
};
Registry& registry() {
    static Registry r;
    return r;
}
// Lookups see the engine's own components; Register must not call this
// (RegisterEngineComponents registers through it).
void EnsureEngineComponents() {
    static const bool registered = (RegisterEngineComponents(), true);
    (void)registered;
}
}  // namespace

void ComponentRegistry::Register(std::string typeName, Factory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.factories[std::move(typeName)] = std::move(factory);
}

bool ComponentRegistry::Has(std::string_view typeName) {
    EnsureEngineComponents();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.factories.find(typeName) != r.factories.end();
}

Ref<Component> ComponentRegistry::Create(std::string_view typeName) {
    // Done before locking, since the engine's registration goes through Register, which takes the
    // same non-recursive mutex.
    EnsureEngineComponents();
    Factory f;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(typeName);
        if (it == r.factories.end()) return nullptr;
        // Copied so the factory runs without the lock and may itself register or create
        // components.
        f = it->second;
    }
    auto c = f();
    if (c && !c->registeredName_) c->registeredName_ = Engine::InternTypeName(typeName);
    return c;
}

std::vector<std::string> ComponentRegistry::Names() {
    EnsureEngineComponents();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (auto& [name, f] : r.factories) out.push_back(name);
    return out;
}

}  // namespace virel
