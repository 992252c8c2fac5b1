#pragma once
// Helpers around class binding: value conversion for script values, the
// script objects carried on a scene object under a script class name, and
// the binding manager's scene search.

#include <string>
#include <string_view>
#include <vector>

#include "scripting/classbind/ClassBindMgr.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptObject.h"

namespace Quillan::Core {

class Tools {
public:
    // `value` converted to `destinationType`, or that type's empty value (zero
    // for value types, null otherwise). Conversions from text to the numeric
    // types, bool, char, string and enums, and from any value to text;
    // failures are logged as errors and never thrown.
    static MonoObject* ConvertSimpleType(Interp::Domain& domain, MonoObject* value, MonoClass* destinationType);

    // The script objects carried by the adaptor components of `sceneObject`
    // whose script class's full name is exactly `typeName`, in component order.
    static std::vector<Interp::ScriptObject> GetHotComponent(const virel::SceneObject& sceneObject,
                                                             std::string_view typeName);
    // The same over the object and its active descendants, depth-first.
    static std::vector<Interp::ScriptObject> GetHotComponentInChildren(const virel::SceneObject& sceneObject,
                                                                       std::string_view typeName);

    // Every T component of the scenes the binding manager tracks, roots in the
    // engine's order, each root's subtree depth-first, inactive ones included.
    template <class T>
    static std::vector<virel::Ref<T>> FindObjectsOfTypeAll() {
        std::vector<virel::Ref<T>> out;
        for (virel::Scene* scene : ClassBindMgr::LoadedScenes) {
            if (!ClassBindMgr::IsTracked(scene)) continue;
            for (const auto& root : scene->GetRootObjects())
                for (auto& c : root->template GetComponentsInChildren<T>(true)) out.push_back(std::move(c));
        }
        return out;
    }
};

}  // namespace Quillan::Core
