#pragma once
// What the script host's redirections need of the class-binding manager,
// which sits above the script host in the layers. The binding library fills
// these in when it is linked; unset, each does nothing (and returns false).

#include <functional>

namespace virel {
class SceneObject;
}

namespace Quillan::Helper {

struct ClassBindHooks {
    // Binds the first ClassBind component of `object` itself that has not
    // been processed yet (all three passes over that one component); true
    // when there was one.
    static inline std::function<bool(virel::SceneObject& object)> bindPendingOn;
    // A full binding search over the loaded scenes (ClassBindMgr.DoBind()).
    static inline std::function<void()> bindAll;
    // The three passes over the ClassBind components of `root` and its
    // descendants (inactive included); false when there were none.
    static inline std::function<bool(virel::SceneObject& root)> bindSubtree;
    // Whether `root` or a descendant (inactive included) carries a ClassBind.
    static inline std::function<bool(virel::SceneObject& root)> hasClassBind;
    // Destroys at once every ClassBind component on the objects of `root`'s
    // subtree that also carry an adaptor component.
    static inline std::function<void(virel::SceneObject& root)> dropBindsBesideAdaptors;
};

}  // namespace Quillan::Helper
