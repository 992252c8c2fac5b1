/*
 * Connects the host to class binding by filling process-wide hooks with lambdas. The hooks that
 * bind pass their components to ClassBindMgr::DoBind, and bindPendingOn and bindSubtree also tell
 * the caller whether they found something to bind. InstallClassBinding has to run before a caller
 * relies on these hooks.
 */
#include "binding/ClassBinding.h"

#include "binding/ClassBind.h"
#include "binding/ClassBindMgr.h"
#include "engine/SceneObject.h"
#include "host/GameSceneHandOver.h"
#include "host/adaptors/AdaptorComponents.h"
#include "host/helpers/ClassBindHooks.h"
#include "interp/HostObjects.h"

namespace Quillan::Core {

namespace {
bool Pending(const ClassBind& cb) { return cb.IsDestroyed() || cb.IsDestroyPending(); }
}  // namespace

void InstallClassBinding() {
    using Hooks = Quillan::Helper::ClassBindHooks;
    RegisterClassBindComponents();
    // Script code sees a ClassBind (found through the redirected component
    // lookups too) as Quillan.Core.ClassBind.
    Quillan::Interp::HostObjects::MapType("ClassBind", "Quillan.Core.ClassBind");
    pravel::classBindMgrInstantiate = [] { ClassBindMgr::Instantiate(); };
    Hooks::bindPendingOn = [](virel::SceneObject& object) {
        // Binds at most one component a call, returning straight after the first that is neither
        // destroyed nor about to be. False means no such component was found.
        for (const auto& cb : object.GetComponents<ClassBind>())
            if (!Pending(*cb)) {
                ClassBindMgr::DoBind({cb});
                return true;
            }
        return false;
    };
    Hooks::bindAll = [] { ClassBindMgr::DoBind(); };
    Hooks::bindSubtree = [](virel::SceneObject& root) {
        auto cbs = root.GetComponentsInChildren<ClassBind>(true);
        if (cbs.empty()) return false;
        ClassBindMgr::DoBind(cbs);
        return true;
    };
    Hooks::hasClassBind = [](virel::SceneObject& root) {
        return !root.GetComponentsInChildren<ClassBind>(true).empty();
    };
    Hooks::dropBindsBesideAdaptors = [](virel::SceneObject& root) {
        for (const auto& object : root.Subtree(true)) {
            // Objects without an adaptor component keep their ClassBinds; the others lose them at
            // once, unbound by this hook.
            if (Quillan::Helper::AdaptorComponentsOf(*object).empty()) continue;
            for (const auto& cb : object->GetComponents<ClassBind>()) virel::Object::DestroyImmediate(cb);
        }
    };
}

}  // namespace Quillan::Core
