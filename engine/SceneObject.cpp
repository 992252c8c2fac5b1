/*
 * Runs the life of scene objects: creation as a root of the active scene, component attachment,
 * activation, lookup, messages by name, cloning and destruction. Parent and child links live in
 * the transforms, so walks go down through Transform::children() and up through the owner pointer.
 * Activation compares the effective state before and after a flag change and walks the subtree
 * only if it differs. Cloning builds the whole copy under an inactive root, remaps its references,
 * and wakes it last. Destruction marks the subtree, runs component callbacks, unlinks the top
 * object and then hands everything to the world's graveyard.
 */
#include "engine/SceneObject.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

namespace {

// Empty segments are dropped: "/a//b/" gives "a" and "b", while "" and "/" give an empty list. The
// views point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        // After the last segment this passes size() and ends the loop: in "a/b", start goes 0, 2,
        // 4.
        start = slash + 1;
    }
    return parts;
}

// Depth-first walk of active objects; stops when `visit` returns true.
template <class F>
bool WalkActive(SceneObject& obj, F& visit) {
    // An inactive object hides its whole subtree, so a walk begun at a root visits just the
    // objects that are active in the hierarchy.
    if (!obj.activeSelf()) return false;
    if (visit(obj)) return true;
    for (Transform* child : obj.transform().children())
        if (WalkActive(child->sceneObject(), visit)) return true;
    return false;
}

// Parents are added before their descendants, an order DoDestroy relies on for its callbacks. The
// starting object's own active flag is not tested here; Subtree does that.
void CollectSubtree(const SceneObject& obj, bool includeInactive, std::vector<Ref<SceneObject>>& out) {
    out.push_back(std::static_pointer_cast<SceneObject>(const_cast<SceneObject&>(obj).shared_from_this()));
    for (Transform* child : obj.transform().children()) {
        auto& c = child->sceneObject();
        if (includeInactive || c.activeSelf()) CollectSubtree(c, includeInactive, out);
    }
}

}  // namespace

// impl_->transform and components[0] refer to the same transform, and code that replaces one must
// replace the other, as CloneTree does.
SceneObject::SceneObject(std::string name, Ref<Transform> transform)
    : Object(std::move(name)), impl_(std::make_unique<Impl>()) {
    impl_->transform = transform;
    impl_->components.push_back(std::move(transform));
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
SceneObject::~SceneObject() = default;

// The lambda makes another plain Transform; CloneComponent tries a component's factory before it
// turns to the registry.
Ref<SceneObject> SceneObject::Create(std::string name) {
    auto t = std::make_shared<Transform>();
    Engine::InheritFactory(*t, [] { return Ref<Component>(std::make_shared<Transform>()); }, "");
    return CreateWith(std::move(name), std::move(t));
}

// Each object starts as a root of the active scene; callers that want a parent set it afterwards.
// The scene pointer is stored as well as the root entry, because DetachRoot uses it to find the
// list to erase from.
Ref<SceneObject> SceneObject::CreateWith(std::string name, Ref<Transform> transform) {
    if (!transform) transform = std::make_shared<Transform>();
    auto obj = Ref<SceneObject>(new SceneObject(std::move(name), transform));
    Engine::SetOwner(*transform, obj);
    auto& w = world();
    // Keyed by raw address; DoDestroy erases the same key.
    w.live.emplace(obj.get(), obj);
    Scene* scene = Engine::EnsureActiveScene();
    obj->impl_->scene = scene;
    Engine::AttachRoot(*obj, scene);
    return obj;
}

Transform& SceneObject::transform() const {
    CheckAlive();
    return *impl_->transform;
}

Scene* SceneObject::scene() const { return impl_->scene; }

// Reads impl_->transform directly instead of calling transform(), which skips CheckAlive, so
// activeInHierarchy() can also be asked of a destroyed object and answer false.
SceneObject* SceneObject::ParentObject() const {
    Transform* p = impl_->transform->parent();
    return p ? Engine::OwnerRaw(*p) : nullptr;
}

bool SceneObject::activeSelf() const { return impl_->activeSelf; }

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->ParentObject())
        if (!o->impl_->activeSelf) return false;
    return !IsDestroyed();
}

void SceneObject::SetActive(bool value) {
    CheckAlive();
    if (impl_->activeSelf == value) return;
    bool before = activeInHierarchy();
    impl_->activeSelf = value;
    bool after = activeInHierarchy();
    // Under an inactive parent, SetActive(true) only stores the flag: before and after are both
    // false. The Behaviours hear of it when the parent is activated and ActivateWalk reaches this
    // object.
    if (before == after) return;
    if (after) Engine::Activate(*this);
    else Engine::Deactivate(*this);
}

const std::vector<Ref<Component>>& SceneObject::components() const { return impl_->components; }

Ref<Component> SceneObject::AddComponent(std::string_view typeName) {
    CheckAlive();
    auto c = ComponentRegistry::Create(typeName);
    if (!c) {
        Debug::LogError("AddComponent: unknown component type '" + std::string(typeName) + "' on '" + name() + "'");
        return nullptr;
    }
    return AddComponent(std::move(c));
}

// A component has at most one owner. Each refusal returns null and leaves both the object and the
// component as they were.
Ref<Component> SceneObject::AddComponent(Ref<Component> component) {
    CheckAlive();
    if (!component) return nullptr;
    if (component->IsDestroyed()) {
        Debug::LogError("AddComponent: the component is destroyed");
        return nullptr;
    }
    if (Engine::OwnerRaw(*component)) {
        Debug::LogError("AddComponent: the " + component->TypeName() + " already belongs to '" +
                        Engine::OwnerRaw(*component)->name() + "'");
        return nullptr;
    }
    // DoDestroy works on copies of the component lists, so a component added from one of its
    // callbacks could miss its own destruction.
    if (impl_->destroying) {
        Debug::LogError("AddComponent: '" + name() + "' is being destroyed");
        return nullptr;
    }
    // The one transform sits at index 0, and CloneTree starts copying ordinary components at index
    // 1.
    if (dynamic_cast<Transform*>(component.get())) {
        Debug::LogError("AddComponent: '" + name() + "' already has a Transform");
        return nullptr;
    }
    // Owner and list entry come first, so a Behaviour woken below can already reach its object. On
    // an inactive object nothing wakes until ActivateWalk runs.
    Engine::SetOwner(*component, self());
    impl_->components.push_back(component);
    if (auto* b = dynamic_cast<Behaviour*>(component.get()))
        if (activeInHierarchy()) Engine::BehaviourBecameActive(*b);
    return component;
}

Ref<Component> SceneObject::GetComponent(std::string_view typeName) const {
    CheckAlive();
    // Accepts the type's own name or the name it was registered under; the first match in
    // component order wins.
    for (const auto& c : impl_->components)
        if (c->TypeName() == typeName || Engine::RegisteredName(*c) == typeName) return c;
    return nullptr;
}

std::vector<Ref<SceneObject>> SceneObject::Subtree(bool includeInactive) const {
    CheckAlive();
    std::vector<Ref<SceneObject>> out;
    // Covers inactive ancestors as well as this object, so CollectSubtree needs to check only
    // activeSelf() from here down.
    if (!includeInactive && !activeInHierarchy()) return out;
    CollectSubtree(*this, includeInactive, out);
    return out;
}

Ref<SceneObject> SceneObject::Find(std::string_view nameOrPath) {
    bool anchored = !nameOrPath.empty() && nameOrPath.front() == '/';
    auto parts = SplitPath(nameOrPath);
    if (parts.empty()) return nullptr;
    // Compares from the last segment upwards. For "b/c", object c under b under a matches, leaving
    // cur at a; "/b/c" fails there because an anchored path must end above a root, with cur null.
    auto matches = [&](SceneObject& o) {
        const SceneObject* cur = &o;
        for (size_t i = parts.size(); i-- > 0;) {
            if (!cur || cur->name() != parts[i]) return false;
            cur = cur->ParentObject();
        }
        return !anchored || cur == nullptr;
    };
    SceneObject* found = nullptr;
    auto visit = [&](SceneObject& o) {
        if (matches(o)) {
            found = &o;
            return true;
        }
        return false;
    };
    auto& w = world();
    auto searchScene = [&](Scene* s) {
        if (!s) return false;
        auto roots = Engine::Data(*s).roots;
        for (SceneObject* r : roots)
            if (WalkActive(*r, visit)) return true;
        return false;
    };
    for (auto& s : w.scenes)
        if (searchScene(s.get())) break;
    // Kept objects are searched last, so an object in w.scenes wins over a kept one of the same
    // name.
    if (!found) searchScene(w.keepScene.get());
    return found ? found->self() : nullptr;
}

void SceneObject::DoDestroy() {
    // The destroying flag is set on the whole subtree before callbacks run, so a callback that
    // destroys an object in it returns here instead of starting over.
    if (IsDestroyed() || impl_->destroying) return;
    // These references keep the objects allocated until the end of the function, whatever the
    // callbacks release.
    auto subtree = Subtree(true);
    for (auto& o : subtree) o->impl_->destroying = true;
    // Callbacks first (OnDisable, OnDestroy), parents before children, while
    // the hierarchy is still whole.
    for (auto& o : subtree) {
        // A copy, because a callback may change the component list during the loop.
        auto comps = o->impl_->components;
        for (auto& c : comps)
            if (!c->IsDestroyed()) Engine::CallDoDestroy(*c);
    }
    // Only the top object is unlinked; descendants stay linked to one another.
    if (ParentObject()) {
        auto& siblings = Engine::Children(*ParentObject()->impl_->transform);
        std::erase(siblings, impl_->transform.get());
        Engine::SetParentRaw(*impl_->transform, nullptr);
    } else {
        Engine::DetachRoot(*this);
    }
    auto& w = world();
    // The graveyard takes its reference before the live entry goes. Objects are marked destroyed
    // only here, after the callbacks have used them.
    for (auto& o : subtree) {
        w.graveyard.push_back(o);
        Engine::SetDestroyed(*o);
        w.live.erase(o.get());
    }
}

// Messages.

namespace {

// Returns whether some Behaviour has the message. The component list is copied because a handler
// may add components, and IsDestroyed() is checked at each step because an earlier handler may
// have destroyed a later one.
bool DeliverTo(SceneObject& obj, std::string_view method, const std::any& arg) {
    if (!obj.activeInHierarchy()) return false;
    bool received = false;
    auto comps = obj.components();
    for (auto& c : comps) {
        auto* b = dynamic_cast<Behaviour*>(c.get());
        if (!b || b->IsDestroyed() || !b->HasMessage(method)) continue;
        // Set before the call, so a handler that throws still counts as a receiver.
        received = true;
        try {
            b->ReceiveMessage(method, arg);
        } catch (const std::exception& e) {
            Debug::LogException(std::string(e.what()) + " (in message " + std::string(method) + " of " +
                                Engine::Describe(*b) + ")");
        }
    }
    return received;
}

void ReportNoReceiver(const char* kind, std::string_view method, const SceneObject& obj) {
    Debug::LogError(std::string(kind) + " " + std::string(method) + " has no receiver! (sent to '" + obj.name() + "')");
}

}  // namespace

void SceneObject::SendMessage(std::string_view method, const std::any& arg, SendMessageOptions options) {
    CheckAlive();
    // Holds the object through the delivery, since its name may be needed for the report
    // afterwards.
    auto keep = self();
    bool received = DeliverTo(*this, method, arg);
    if (!received && options == SendMessageOptions::RequireReceiver) ReportNoReceiver("SendMessage", method, *this);
}

void SceneObject::SendMessageUpwards(std::string_view method, const std::any& arg, SendMessageOptions options) {
    CheckAlive();
    // The ancestors are gathered before any delivery, so a handler that reparents an object does
    // not change who is asked.
    std::vector<Ref<SceneObject>> chain;
    for (SceneObject* o = this; o; o = o->ParentObject()) chain.push_back(o->self());
    bool received = false;
    // DeliverTo stands left of || so that it runs for each object; the other way round, the first
    // receiver would end delivery.
    for (auto& o : chain)
        if (!o->IsDestroyed()) received = DeliverTo(*o, method, arg) || received;
    if (!received && options == SendMessageOptions::RequireReceiver)
        ReportNoReceiver("SendMessageUpwards", method, *this);
}

void SceneObject::BroadcastMessage(std::string_view method, const std::any& arg, SendMessageOptions options) {
    CheckAlive();
    bool received = false;
    // An inactive starting object gives an empty list, which counts as no receiver.
    for (auto& o : Subtree(false))
        if (!o->IsDestroyed()) received = DeliverTo(*o, method, arg) || received;
    if (!received && options == SendMessageOptions::RequireReceiver)
        ReportNoReceiver("BroadcastMessage", method, *this);
}

// Cloning.

namespace {

Ref<SceneObject> CloneTree(const SceneObject& src, Transform* parent, bool rootInactive, CloneMap& map);

}  // namespace

// Tries the factory, then the registered name, then TypeName(). Null means all three failed, and
// CloneTree leaves that component out.
Ref<Component> Engine::CloneComponent(const Component& source) {
    Ref<Component> copy;
    if (source.factory_) copy = source.factory_();
    if (!copy && source.registeredName_) copy = ComponentRegistry::Create(*source.registeredName_);
    if (!copy) copy = ComponentRegistry::Create(source.TypeName());
    if (!copy) {
        Debug::LogError("Instantiate: cannot copy the " + source.TypeName() + " of '" +
                        (source.ownerRaw_ ? source.ownerRaw_->name() : std::string("?")) +
                        "': its type is not registered");
        return nullptr;
    }
    // Passed on so that the copy can itself be cloned.
    if (!copy->factory_) copy->factory_ = source.factory_;
    if (!copy->registeredName_) copy->registeredName_ = source.registeredName_;
    copy->setName(source.name());
    // If CopyFrom throws, the error is logged and the copy is still returned with whatever was
    // copied so far.
    try {
        copy->CopyFrom(source);
    } catch (const std::exception& e) {
        Debug::LogException(std::string(e.what()) + " (copying " + Describe(source) + ")");
    }
    return copy;
}

namespace {

Ref<SceneObject> CloneTree(const SceneObject& src, Transform* parent, bool rootInactive, CloneMap& map) {
    auto t = std::dynamic_pointer_cast<Transform>(Engine::CloneComponent(src.transform()));
    if (!t) t = std::make_shared<Transform>();
    auto obj = SceneObject::Create(src.name());
    // Swap in the copied transform: Create made a plain one.
    auto& impl = Engine::ImplOf(*obj);
    // The plain transform loses its owner before both references to it are replaced.
    Engine::ClearOwner(*impl.transform);
    impl.transform = t;
    impl.components[0] = t;
    Engine::SetOwner(*t, obj);
    if (rootInactive) impl.activeSelf = false;
    else impl.activeSelf = src.activeSelf();
    // Parenting must come before the components are added: a child whose own flag is active would
    // otherwise still be a root, and AddComponent would wake its Behaviours too early. Under the
    // inactive clone root, activeInHierarchy() is false for it.
    if (parent) obj->transform().SetParent(parent, false);
    // Pairs each source object, transform and component with its copy for the remapping step in
    // BuildClone.
    map.Add(&src, obj);
    map.Add(&src.transform(), t);
    for (size_t i = 1; i < src.components().size(); ++i) {
        const auto& c = src.components()[i];
        if (c->IsDestroyed()) continue;
        if (auto copy = Engine::CloneComponent(*c)) {
            map.Add(c.get(), copy);
            obj->AddComponent(std::move(copy));
        }
    }
    auto children = src.transform().children();
    for (Transform* child : children) CloneTree(child->sceneObject(), &obj->transform(), false, map);
    return obj;
}

// Builds the clone inactive, lets its components remap their references.
Ref<SceneObject> BuildClone(const SceneObject& source) {
    CloneMap map;
    auto clone = CloneTree(source, nullptr, true, map);
    // Remapping waits for the complete tree because a component may refer to an object that is
    // cloned after it.
    for (auto& o : clone->Subtree(true))
        for (auto& c : o->components()) {
            try {
                Engine::Remap(*c, map);
            } catch (const std::exception& e) {
                Debug::LogException(std::string(e.what()) + " (remapping references of " + Engine::Describe(*c) + ")");
            }
        }
    return clone;
}

// Waking is the last step, so Behaviours start with references remapped and parent and pose set.
// The clone of an inactive source stays inactive.
Ref<SceneObject> FinishClone(const SceneObject& source, const Ref<SceneObject>& clone) {
    clone->setName(source.name() + "(Clone)");
    if (source.activeSelf()) clone->SetActive(true);
    return clone;
}

}  // namespace

Ref<SceneObject> SceneObject::Instantiate(const SceneObject& source) {
    source.CheckAlive();
    auto clone = BuildClone(source);
    return FinishClone(source, clone);
}

Ref<SceneObject> SceneObject::Instantiate(const SceneObject& source, Transform* parent, bool instantiateInWorldSpace) {
    source.CheckAlive();
    auto clone = BuildClone(source);
    if (parent) {
        if (instantiateInWorldSpace) {
            // The pose is read from the source, since the clone was built without the source's
            // parent. It is applied after SetParent, because a new parent changes what the local
            // values mean in world space.
            Vector3 p = source.transform().position();
            Quaternion r = source.transform().rotation();
            clone->transform().SetParent(parent, false);
            clone->transform().setPosition(p);
            clone->transform().setRotation(r);
        } else {
            clone->transform().SetParent(parent, false);
        }
    }
    return FinishClone(source, clone);
}

Ref<SceneObject> SceneObject::Instantiate(const SceneObject& source, Vector3 position, Quaternion rotation,
                                          Transform* parent) {
    source.CheckAlive();
    auto clone = BuildClone(source);
    if (parent) clone->transform().SetParent(parent, false);
    clone->transform().setPosition(position);
    clone->transform().setRotation(rotation);
    return FinishClone(source, clone);
}

// Scene membership.

void Engine::AttachRoot(SceneObject& obj, Scene* scene) {
    if (!scene) return;
    auto& roots = Data(*scene).roots;
    // Attaching twice keeps the first position and adds no duplicate. The list holds plain
    // pointers, so DoDestroy must detach a root.
    if (std::find(roots.begin(), roots.end(), &obj) == roots.end()) roots.push_back(&obj);
}

// Erases from the scene the object currently records, so this must run before that pointer is
// changed.
void Engine::DetachRoot(SceneObject& obj) {
    Scene* s = obj.impl_->scene;
    if (!s) return;
    std::erase(Data(*s).roots, &obj);
}

// Each object stores its own scene pointer, so the whole subtree is updated; root lists are left
// alone.
void Engine::SetSceneRecursive(SceneObject& obj, Scene* scene) {
    obj.impl_->scene = scene;
    for (Transform* child : obj.impl_->transform->children()) SetSceneRecursive(*OwnerRaw(*child), scene);
}

// Activation.

namespace {

void ActivateWalk(SceneObject& obj) {
    // Checked again at each object, since a callback higher up may have destroyed or deactivated
    // it.
    if (obj.IsDestroyed() || !obj.activeInHierarchy()) return;
    auto comps = obj.components();
    for (auto& c : comps)
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) Engine::BehaviourBecameActive(*b);
    auto children = obj.transform().children();
    for (Transform* child : children) {
        auto* o = Engine::OwnerRaw(*child);
        if (o && o->activeSelf()) ActivateWalk(*o);
    }
}

// Runs after the flag is cleared, when activeInHierarchy() is already false. It therefore goes by
// the children's own flags, which skips those that were inactive before.
void DeactivateWalk(SceneObject& obj) {
    if (obj.IsDestroyed()) return;
    auto comps = obj.components();
    for (auto& c : comps)
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            Engine::BehaviourBecameInactive(*b);
            Engine::StopRoutinesOf(*b);
        }
    auto children = obj.transform().children();
    for (Transform* child : children) {
        auto* o = Engine::OwnerRaw(*child);
        if (o && o->activeSelf()) DeactivateWalk(*o);
    }
}

}  // namespace

void Engine::Activate(SceneObject& root) { ActivateWalk(root); }
void Engine::Deactivate(SceneObject& root) { DeactivateWalk(root); }

}  // namespace virel
