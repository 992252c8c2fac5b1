#include "scripting/classbind/ClassBinding.h"

#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "engine/SceneObject.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/glue/helpers/ClassBindSeams.h"
#include "scripting/runtime/HostObjects.h"

namespace Quillan::Core {

namespace {
bool Pending(const ClassBind& cb) { return cb.IsDestroyed() || cb.IsDestroyPending(); }
}  // namespace

void RegisterClassBinding() {
    RegisterClassBindComponents();
    // Script code sees a ClassBind (found through the redirected component
    // lookups too) as Quillan.Core.ClassBind.
    Quillan::Interp::HostObjects::MapType("ClassBind", "Quillan.Core.ClassBind");
}

void InstantiateClassBindMgr() { ClassBindMgr::Instantiate(); }

Quillan::Helper::ClassBindSeams ClassBindingSeams() {
    Quillan::Helper::ClassBindSeams seams;
    seams.bindPendingOn = [](virel::SceneObject& object) {
        for (const auto& cb : object.GetComponents<ClassBind>())
            if (!Pending(*cb)) {
                ClassBindMgr::DoBind({cb});
                return true;
            }
        return false;
    };
    seams.bindAll = [] { ClassBindMgr::DoBind(); };
    seams.bindSubtree = [](virel::SceneObject& root) {
        auto cbs = root.GetComponentsInChildren<ClassBind>(true);
        if (cbs.empty()) return false;
        ClassBindMgr::DoBind(cbs);
        return true;
    };
    seams.hasClassBind = [](virel::SceneObject& root) {
        return !root.GetComponentsInChildren<ClassBind>(true).empty();
    };
    seams.dropBindsBesideAdaptors = [](virel::SceneObject& root) {
        for (const auto& object : root.Subtree(true)) {
            if (Quillan::Helper::AdaptorComponentsOf(*object).empty()) continue;
            for (const auto& cb : object->GetComponents<ClassBind>()) virel::Object::DestroyImmediate(cb);
        }
    };
    return seams;
}

}  // namespace Quillan::Core
