/*
 * Creates components of a compile-time type and finds them by dynamic cast. Each one created here
 * gets a factory for its exact type, which lets cloning remake it without a registry entry. The
 * child searches build on Subtree and the parent search on ParentObject.
 */
#pragma once
// Template members of SceneObject; included at the end of SceneObject.h.

#include <memory>
#include <vector>

#include "engine/Pool.h"

namespace virel {

template <class T>
Ref<SceneObject> SceneObject::CreateWithTransform(std::string name) {
    // Transform is only forward-declared in SceneObject.h; the dependent type delays the check
    // until T is known.
    static_assert(std::is_base_of_v<typename detail::Dependent<Transform, T>::type, T>,
                  "CreateWithTransform takes a transform type");
    auto t = detail::MakePooled<T>();
    static_cast<Component&>(*t).factory_ = [] { return Ref<Component>(detail::MakePooled<T>()); };
    return CreateWith(std::move(name), std::move(t));
}

template <class T>
Ref<T> SceneObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent takes a component type");
    auto c = detail::MakePooled<T>();
    static_cast<Component&>(*c).factory_ = [] { return Ref<Component>(detail::MakePooled<T>()); };
    // Null when the other overload refuses the component, for example when T is a transform type.
    if (!AddComponent(Ref<Component>(c))) return nullptr;
    return c;
}

template <class T>
Ref<T> SceneObject::GetComponent() const {
    CheckAlive();
    // The cast also matches classes derived from T, in component order.
    for (const auto& c : components())
        if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    return nullptr;
}

template <class T>
std::vector<Ref<T>> SceneObject::GetComponents() const {
    CheckAlive();
    std::vector<Ref<T>> out;
    for (const auto& c : components())
        if (auto t = std::dynamic_pointer_cast<T>(c)) out.push_back(std::move(t));
    return out;
}

template <class T>
Ref<T> SceneObject::GetComponentInChildren(bool includeInactive) const {
    for (const auto& o : Subtree(includeInactive))
        if (auto t = o->template GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
std::vector<Ref<T>> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<Ref<T>> out;
    for (const auto& o : Subtree(includeInactive))
        for (auto& t : o->template GetComponents<T>()) out.push_back(std::move(t));
    return out;
}

template <class T>
Ref<T> SceneObject::GetComponentInParent() const {
    // Starts at this object and does not skip inactive ancestors.
    for (const SceneObject* o = this; o; o = o->ParentObject())
        if (auto t = o->template GetComponent<T>()) return t;
    return nullptr;
}

}  // namespace virel
