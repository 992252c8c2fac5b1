/*
 * Gives engine objects their ids, optional names and destruction, and moves scene objects that
 * must outlive a scene load into a separate scene. Destroy marks the object and queues it in the
 * world with a due time, while DestroyImmediate goes straight to Engine::DestroyNow. That step
 * parks a strong reference in the graveyard and then calls the virtual DoDestroy, whose base
 * version sets the flag that CheckAlive tests. The helpers at the end build names for messages.
 */
#include "engine/Object.h"

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include <cxxabi.h>

#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

namespace {
std::atomic<InstanceId> nextId{1};
}

Object::Object() : id_(nextId++) {}
Object::Object(std::string name) : id_(nextId++) { setName(std::move(name)); }

// Allocated once and not freed, so the returned reference stays valid during static destruction.
const std::string& Object::NoName() {
    static const std::string* empty = new std::string;
    return *empty;
}

// An empty name frees the string; name() then falls back to NoName().
void Object::setName(std::string n) {
    if (n.empty()) name_.reset();
    else if (name_) *name_ = std::move(n);
    else name_ = std::make_unique<std::string>(std::move(n));
}
Object::~Object() = default;

void Object::CheckAlive() const {
    if (destroyed_)
        throw MissingReferenceException("The " + TypeName() + " '" + name() +
                                        "' has been destroyed but you are still trying to access it.");
}

std::string Object::ToString() const { return name() + " (" + TypeName() + ")"; }

void Object::DoDestroy() {
    destroyed_ = true;
    destroyPending_ = false;
}

void Object::Destroy(const std::shared_ptr<Object>& obj, float delay) {
    if (!obj || obj->destroyed_) return;
    auto& w = world();
    obj->destroyPending_ = true;
    // A negative delay counts as zero. At game time 10, a delay of 2.5 falls due at 12.5.
    w.pendingDestroys.push_back({obj, w.time + (delay > 0 ? delay : 0.0), w.frameCount});
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& obj) {
    if (!obj || obj->destroyed_) return;
    Engine::DestroyNow(obj);
}

void Object::DontDestroyOnLoad(const std::shared_ptr<Object>& obj) {
    if (!obj || obj->destroyed_) return;
    SceneObject* target = dynamic_cast<SceneObject*>(obj.get());
    if (!target)
        if (auto* c = dynamic_cast<Component*>(obj.get())) target = Engine::OwnerRaw(*c);
    if (!target) {
        Debug::LogWarning("DontDestroyOnLoad only applies to scene objects and their components: " +
                          obj->ToString());
        return;
    }
    SceneObject* root = target;
    while (root->ParentObject()) root = root->ParentObject();
    if (root != target)
        Debug::LogWarning("DontDestroyOnLoad applies to root objects; keeping the root '" + root->name() +
                          "' of '" + target->name() + "'");
    auto& w = world();
    if (!w.keepScene) {
        w.keepScene = std::make_unique<Scene>();
        auto& d = Engine::Data(*w.keepScene);
        d.name = "DontDestroyOnLoad";
        d.handle = -1;
    }
    // A root that is already kept stays where it is, so repeated calls move nothing.
    if (root->scene() == w.keepScene.get()) return;
    Engine::DetachRoot(*root);
    Engine::SetSceneRecursive(*root, w.keepScene.get());
    Engine::AttachRoot(*root, w.keepScene.get());
}

void Engine::DestroyNow(const std::shared_ptr<Object>& obj) {
    if (!obj || obj->IsDestroyed()) return;
    if (auto* t = dynamic_cast<Transform*>(obj.get())) {
        auto* owner = Engine::OwnerRaw(*t);
        if (owner && !Engine::ImplOf(*owner).destroying) {
            Debug::LogError("Destroying the Transform of '" + owner->name() +
                            "' is not allowed; destroy its scene object instead");
            // The request was refused, so the object must no longer report a pending destroy.
            obj->destroyPending_ = false;
            return;
        }
    }
    // Keeps the memory valid during and after DoDestroy, even if DoDestroy drops other references
    // to the object.
    world().graveyard.push_back(obj);
    obj->DoDestroy();
}

namespace {
// The most telling type name: the registered one, else the C++ one.
std::string TypeNameOf(const Object& obj) {
    std::string name = obj.TypeName();
    // These two names don't identify the concrete class, so look further: the registered name
    // first, then the demangled C++ type.
    if (name != "Behaviour" && name != "Component") return name;
    if (auto* c = dynamic_cast<const Component*>(&obj); c && !Engine::RegisteredName(*c).empty())
        return Engine::RegisteredName(*c);
    int status = 0;
    // The result is allocated with malloc, hence std::free below, which also accepts the null of a
    // failure.
    char* demangled = abi::__cxa_demangle(typeid(obj).name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) name = demangled;
    std::free(demangled);
    return name;
}
}  // namespace

std::string Engine::Describe(const Object& obj) {
    if (auto* c = dynamic_cast<const Component*>(&obj)) {
        auto* owner = Engine::OwnerRaw(*c);
        return TypeNameOf(*c) + " on '" + (owner ? owner->name() : std::string("?")) + "'";
    }
    return obj.TypeName() + " '" + obj.name() + "'";
}

}  // namespace virel
