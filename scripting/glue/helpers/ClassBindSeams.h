#pragma once
// What the script host's redirections need of the class binding, which sits
// above the script host in the layers. The class binding provides them
// (Quillan::Core::ClassBindingSeams) and the program's services install puts
// them here; unset, each does nothing (and answers false).

#include <functional>

namespace virel {
class SceneObject;
}

namespace Quillan::Helper {

struct ClassBindSeams {
    // Binds the first ClassBind component of `object` itself that has not
    // been processed yet (all three passes over that one component); true
    // when there was one.
    std::function<bool(virel::SceneObject& object)> bindPendingOn;
    // A full binding search over the loaded scenes (ClassBindMgr.DoBind()).
    std::function<void()> bindAll;
    // The three passes over the ClassBind components of `root` and its
    // descendants (inactive included); false when there were none.
    std::function<bool(virel::SceneObject& root)> bindSubtree;
    // Whether `root` or a descendant (inactive included) carries a ClassBind.
    std::function<bool(virel::SceneObject& root)> hasClassBind;
    // Destroys at once every ClassBind component on the objects of `root`'s
    // subtree that also carry an adaptor component.
    std::function<void(virel::SceneObject& root)> dropBindsBesideAdaptors;

    // The ones the redirections use.
    static ClassBindSeams& Installed() {
        static ClassBindSeams seams;
        return seams;
    }
};

}  // namespace Quillan::Helper
