#pragma once
// Components live on scene objects. Behaviour adds the enabled flag, the
// engine callbacks, routines, messages by name and delayed calls by name.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Object.h"
#include "engine/Pool.h"

namespace virel {

class SceneObject;
class Transform;
struct FieldTable;
class Routine;
struct RoutineHandle;

enum class SendMessageOptions { RequireReceiver, DontRequireReceiver };

// During Instantiate: from each object of the source subtree (scene objects
// and their components) to its counterpart in the clone.
class CloneMap {
public:
    // The clone's counterpart of `source`; null when `source` is outside the
    // cloned subtree.
    Ref<Object> Find(const Object* source) const;
    // The counterpart when there is one, else `source` itself (references to
    // objects outside the subtree stay as they are).
    template <class T>
    Ref<T> Map(const Ref<T>& source) const {
        if (auto found = std::dynamic_pointer_cast<T>(Find(source.get()))) return found;
        return source;
    }
    void Add(const Object* source, Ref<Object> clone);

private:
    std::unordered_map<const Object*, Ref<Object>> map_;
};

class Component : public Object {
public:
    Component();
    ~Component() override;

    // The owning scene object; raises MissingReferenceException when this
    // component is destroyed.
    SceneObject& sceneObject() const;
    Ref<SceneObject> sceneObjectRef() const;
    Transform& transform() const;
    std::string TypeName() const override { return "Component"; }

    template <class T> Ref<T> GetComponent() const;
    template <class T> std::vector<Ref<T>> GetComponents() const;

    // Field values from a scene or prefab file; throw std::runtime_error
    // naming the field on bad input. The defaults walk Fields(); without a
    // table only an empty object is accepted and nothing is written.
    virtual void ReadFields(const nlohmann::json& fields);
    virtual void WriteFields(nlohmann::json& fields) const;
    // The type's field table (engine/FieldTable.h): what scene files set,
    // what WriteFields keeps and what a clone copies. Null: none.
    virtual const FieldTable* Fields() const { return nullptr; }

    // Messages by name (see Behaviour); forwarded to the owner.
    void SendMessage(std::string_view method, const std::any& arg = {},
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void SendMessageUpwards(std::string_view method, const std::any& arg = {},
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void BroadcastMessage(std::string_view method, const std::any& arg = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);

protected:
    // Copies this component's state onto a fresh component of the same type
    // (used by Instantiate): by Fields(), or without a table by writing the
    // source's fields and reading them here. References to objects inside
    // the cloned subtree are remapped by the engine afterwards where the
    // component reports them.
    virtual void CopyFrom(const Component& source);
    // After the whole clone is built (before its Awake): point references to
    // objects of the source subtree at their counterparts.
    virtual void RemapReferences(const CloneMap& /*map*/) {}
    friend class SceneObject;
    friend struct Engine;
    friend class ComponentRegistry;
    void DoDestroy() override;

private:
    // Valid while this component is alive: destroying the owner destroys it.
    SceneObject* ownerRaw_ = nullptr;
    // How to make another of this type (for Instantiate); set by the typed
    // AddComponent and by the registry.
    Ref<Component> (*factory_)() = nullptr;
    const std::string* registeredName_ = nullptr;  // interned; null when not made by name
};

// A message handler: takes the argument (empty when none was given).
using MessageHandler = std::function<void(const std::any& arg)>;

class Behaviour : public Component {
public:
    Behaviour();
    ~Behaviour() override;
    std::string TypeName() const override { return "Behaviour"; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    // Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Engine callbacks, in the usual order and gating: Awake once when the
    // object first becomes active; OnEnable each time it becomes active and
    // enabled; Start once before the first Update; Update, FixedUpdate and
    // LateUpdate per frame/step while active and enabled; OnDisable; OnDestroy.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*focus*/) {}
    virtual void OnApplicationPause(bool /*pause*/) {}
    virtual void OnApplicationQuit() {}

    // Routines: frame-stepped coroutines owned by this behaviour. They stop
    // when it is destroyed or its object becomes inactive.
    RoutineHandle StartCoroutine(Routine routine);
    void StopCoroutine(const RoutineHandle& handle);
    void StopAllCoroutines();

    // Delayed calls by message name, measured in game time.
    void Invoke(std::string_view method, float delay);
    void InvokeRepeating(std::string_view method, float delay, float rate);
    void CancelInvoke();
    void CancelInvoke(std::string_view method);
    bool IsInvoking() const;
    bool IsInvoking(std::string_view method) const;

    // Methods callable by name: a small table per instance, filled by the
    // class (usually in its constructor). Returns false when absent.
    void RegisterMessage(std::string name, MessageHandler handler);
    bool HasMessage(std::string_view name) const;
    bool ReceiveMessage(std::string_view name, const std::any& arg);

    // Text form of an argument-less message handler.
    void RegisterMessage(std::string name, std::function<void()> handler);

protected:
    void CopyFrom(const Component& source) override;
    void DoDestroy() override;

private:
    friend class Runtime;
    friend class SceneObject;
    friend struct Engine;
    bool enabled_ = true;
    struct State;
    // Engine bookkeeping (awake/start flags, list slots, routines, message
    // table), kept out of line so behaviours stay small for the frame walk.
    std::unique_ptr<State> state_;
};

// Registered component types, so scene files and scripts can name them.
class ComponentRegistry {
public:
    using Factory = std::function<Ref<Component>()>;
    static void Register(std::string typeName, Factory factory);
    template <class T>
    static void Register(std::string typeName) {
        Register(std::move(typeName), [] { return Ref<Component>(detail::MakePooled<T>()); });
    }
    static bool Has(std::string_view typeName);
    // Null when the name is unknown.
    static Ref<Component> Create(std::string_view typeName);
    static std::vector<std::string> Names();
};

// Registers a component type at static-initialisation time:
//   VIREL_REGISTER_COMPONENT(MyBehaviour)
#define VIREL_REGISTER_COMPONENT(Type)                                           \
    static const bool virel_registered_##Type = [] {                             \
        ::virel::ComponentRegistry::Register<Type>(#Type);                       \
        return true;                                                             \
    }()

}  // namespace virel

#include "engine/ComponentTemplates.h"
