#pragma once
// A scene object: name, active flag, transform, ordered components, scene.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace virel {

class Scene;
class Transform;

class SceneObject : public Object {
public:
    // Creates an active scene object in the active scene, with a Transform.
    static Ref<SceneObject> Create(std::string name = "SceneObject");
    // Creates it with the given transform type (e.g. RectTransform).
    template <class T>
    static Ref<SceneObject> CreateWithTransform(std::string name);

    ~SceneObject() override;
    std::string TypeName() const override { return "SceneObject"; }

    Transform& transform() const;
    Scene* scene() const;

    bool activeSelf() const;
    bool activeInHierarchy() const;
    void SetActive(bool value);

    // Components, in order (the transform first).
    const std::vector<Ref<Component>>& components() const;

    template <class T> Ref<T> AddComponent();
    // By registered type name; null (with an engine error) if unknown.
    Ref<Component> AddComponent(std::string_view typeName);
    Ref<Component> AddComponent(Ref<Component> component);

    template <class T> Ref<T> GetComponent() const;
    template <class T> std::vector<Ref<T>> GetComponents() const;
    // Depth-first: this object first, then children in order.
    template <class T> Ref<T> GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T> Ref<T> GetComponentInParent() const;
    // By type name (the engine's lookup by name).
    Ref<Component> GetComponent(std::string_view typeName) const;

    // Every scene object of the subtree, depth-first, this one first.
    std::vector<Ref<SceneObject>> Subtree(bool includeInactive = true) const;

    // Global find among active scene objects of all loaded scenes: a plain
    // name, or a path "a/b/c" ("/a/b" anchors at a root).
    static Ref<SceneObject> Find(std::string_view nameOrPath);

    // Messages by name to the Behaviours of this object (and its ancestors /
    // descendants); RequireReceiver logs an engine error when none has it.
    void SendMessage(std::string_view method, const std::any& arg = {},
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void SendMessageUpwards(std::string_view method, const std::any& arg = {},
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void BroadcastMessage(std::string_view method, const std::any& arg = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);

    // Clones the object with its subtree and components. The clone is placed
    // in the active scene (or under `parent`).
    static Ref<SceneObject> Instantiate(const SceneObject& source);
    static Ref<SceneObject> Instantiate(const SceneObject& source, Transform* parent,
                                        bool instantiateInWorldSpace = false);
    static Ref<SceneObject> Instantiate(const SceneObject& source, Vector3 position,
                                        Quaternion rotation, Transform* parent = nullptr);

    Ref<SceneObject> self() { return std::static_pointer_cast<SceneObject>(shared_from_this()); }
    // The parent's scene object; null for a root.
    SceneObject* ParentObject() const;

protected:
    void DoDestroy() override;

private:
    friend class Runtime;
    friend class Scene;
    friend class SceneManager;
    friend class Transform;
    friend struct Engine;
    SceneObject(std::string name, Ref<Transform> transform);
    static Ref<SceneObject> CreateWith(std::string name, Ref<Transform> transform);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace virel

#include "engine/SceneObjectTemplates.h"
