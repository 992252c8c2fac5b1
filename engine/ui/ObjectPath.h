#pragma once
// References from a control to objects of its own subtree, kept as paths of
// child names ("Viewport/Content"; "." is the object itself) where a live
// reference cannot exist yet: in scene and prefab fields, which are read
// before the tree is built, and in clones, whose references must point into
// the clone. The control resolves the path against its own object on use.

#include <optional>
#include <string>

#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/RectTransform.h"

namespace virel {

// The path from `from` down to `to`; empty when `to` is not in `from`'s subtree.
inline std::optional<std::string> PathBelow(const Transform& from, const Transform& to) {
    std::string path;
    for (const Transform* t = &to; t; t = t->parent()) {
        if (t == &from) return path.empty() ? std::string(".") : path;
        path = path.empty() ? t->sceneObject().name() : t->sceneObject().name() + "/" + path;
    }
    return std::nullopt;
}

inline Transform* FindBelow(Transform& from, const std::string& path) {
    if (path == ".") return &from;
    return from.Find(path);
}

// Fills an empty (or dead) `ref` from `path` below `owner`; the path is
// dropped once it resolved.
template <class T>
T* ResolveRef(Ref<T>& ref, std::string& path, Transform& owner) {
    if (ref && ref->IsDestroyed()) ref.reset();
    if (!ref && !path.empty()) {
        if (Transform* t = FindBelow(owner, path)) {
            if constexpr (std::is_base_of_v<Transform, T>)
                ref = std::dynamic_pointer_cast<T>(t->shared_from_this());
            else
                ref = t->sceneObject().template GetComponent<T>();
        }
        if (ref) path.clear();
    }
    return ref.get();
}

// For a clone: a reference into the source's subtree becomes the path to the
// same place in the clone's; one outside it stays the same object.
template <class T>
void CopyRefAsPath(Ref<T>& ref, std::string& path, const Ref<T>& sourceRef, const std::string& sourcePath,
                   const Transform& sourceOwner) {
    ref.reset();
    path = sourcePath;
    if (!sourceRef || sourceRef->IsDestroyed()) return;
    const Transform* t = nullptr;
    if constexpr (std::is_base_of_v<Transform, T>) t = sourceRef.get();
    else t = &sourceRef->transform();
    if (auto p = PathBelow(sourceOwner, *t)) path = *p;
    else ref = sourceRef;
}

namespace fields {

// A reference kept in scene files as a child path below the component's
// object (`ref`, with `path` waiting for it until it resolves). Written as
// the path to the referenced object when that lies below; a clone points
// at the same place in its own subtree.
template <class C, class T>
FieldEntry ChildPath(std::string name, Ref<T> C::*ref, std::string C::*path) {
    return FieldEntry{
        name,
        [name, path](Component& c, const nlohmann::json& v, const FieldReading&) {
            if (!v.is_string() || v.get<std::string>().empty())
                throw std::runtime_error("field \"" + name + "\" must be a child path");
            static_cast<C&>(c).*path = v.get<std::string>();
        },
        [name, ref, path](const Component& c, nlohmann::json& fields) {
            const C& k = static_cast<const C&>(c);
            std::string p = k.*path;
            const Ref<T>& r = k.*ref;
            if (r && !r->IsDestroyed() && !c.IsDestroyed() && c.sceneObjectRef()) {
                const Transform* t = nullptr;
                if constexpr (std::is_base_of_v<Transform, T>) t = r.get();
                else t = &r->transform();
                if (auto below = PathBelow(c.transform(), *t)) p = *below;
            }
            if (!p.empty()) fields[name] = p;
        },
        [ref, path](Component& c, const Component& s) {
            C& k = static_cast<C&>(c);
            const C& from = static_cast<const C&>(s);
            CopyRefAsPath(k.*ref, k.*path, from.*ref, from.*path, s.transform());
        },
        "a child path below the object"};
}

}  // namespace fields

}  // namespace virel
