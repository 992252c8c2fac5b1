#pragma once
// The binding manager: one behaviour component on the kept scene object
// "ClassBindMgr". It binds every ClassBind record of the tracked scenes in
// three passes (create, assign, activate) when it is created and again after
// every scene load.

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Scene.h"

namespace Quillan::Core {

class ClassBind;

class ClassBindMgr : public virel::Behaviour {
public:
    ClassBindMgr();
    ~ClassBindMgr() override;
    std::string TypeName() const override { return "ClassBindMgr"; }

    static std::shared_ptr<ClassBindMgr> _instance;
    // The scenes searched for ClassBind components: the scene active when the
    // manager was created, then every scene loaded since (unloaded ones leave).
    static std::vector<virel::Scene*> LoadedScenes;
    // The components found by the last search.
    static std::vector<std::shared_ptr<ClassBind>> _cbs;

    // Creates the scene object "ClassBindMgr" with the manager (which binds
    // at once) and keeps it across scene loads.
    static void Instantiate();
    // Searches the tracked scenes and binds what it finds.
    static void DoBind();
    // The three passes over `cbs`, in list order and, within a component, in
    // record order: AddClass, then SetVal, then Active.
    static void DoBind(const std::vector<std::shared_ptr<ClassBind>>& cbs);

    // Whether `scene` is in LoadedScenes and still loaded.
    static bool IsTracked(const virel::Scene* scene);

    // Creation: subscribes to the scene notifications and binds.
    void Awake() override;
    void OnDestroy() override;

private:
    int loadedListener_ = -1;
    int unloadedListener_ = -1;
};

}  // namespace Quillan::Core
