#pragma once
// Template members of Component; included at the end of Component.h.

#include <memory>
#include <vector>

namespace virel {

namespace detail {
// Delays a type's use to instantiation time, when it is complete.
template <class T, class...>
struct Dependent { using type = T; };
}  // namespace detail

template <class T>
Ref<T> Component::GetComponent() const {
    using Owner = typename detail::Dependent<SceneObject, T>::type;
    return static_cast<const Owner&>(sceneObject()).template GetComponent<T>();
}

template <class T>
std::vector<Ref<T>> Component::GetComponents() const {
    using Owner = typename detail::Dependent<SceneObject, T>::type;
    return static_cast<const Owner&>(sceneObject()).template GetComponents<T>();
}

}  // namespace virel
