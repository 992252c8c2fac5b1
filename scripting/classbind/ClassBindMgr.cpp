#include "scripting/classbind/ClassBindMgr.h"

#include <algorithm>

#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/Tools.h"
#include "core/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"

namespace Quillan::Core {

std::shared_ptr<ClassBindMgr> ClassBindMgr::_instance;
std::vector<virel::Scene*> ClassBindMgr::LoadedScenes;
std::vector<std::shared_ptr<ClassBind>> ClassBindMgr::_cbs;

namespace {

void ListenForReset() {
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            ClassBindMgr::_instance.reset();
            ClassBindMgr::LoadedScenes.clear();
            ClassBindMgr::_cbs.clear();
        });
        return true;
    }();
    (void)listening;
}

// A failure that escapes an operation ends the search's binding; the
// manager's own callers (creation, scene loads) report it and go on, so the
// game still starts and later loads are still bound.
void BindReporting() {
    try {
        ClassBindMgr::DoBind();
    } catch (const std::exception& e) {
        Log::PrintErrorText(std::string("ClassBindMgr: binding stopped: ") + e.what());
    }
}

}  // namespace

ClassBindMgr::ClassBindMgr() = default;
ClassBindMgr::~ClassBindMgr() = default;

void ClassBindMgr::Instantiate() {
    ListenForReset();
    auto object = virel::SceneObject::Create("ClassBindMgr");
    auto manager = object->AddComponent<ClassBindMgr>();
    if (manager->IsDestroyPending() || manager->IsDestroyed()) {
        // There is a manager already; this one stood down.
        virel::Object::Destroy(object);
        return;
    }
    _instance = manager;
    virel::Object::DontDestroyOnLoad(object);
}

void ClassBindMgr::Awake() {
    ListenForReset();
    if (_instance && _instance.get() != this && !_instance->IsDestroyed()) {
        virel::Object::Destroy(shared_from_this());
        return;
    }
    LoadedScenes.clear();
    if (virel::Scene* active = virel::SceneManager::GetActiveScene()) LoadedScenes.push_back(active);
    _cbs.clear();
    loadedListener_ = virel::SceneManager::AddSceneLoaded([](virel::Scene* scene, virel::LoadSceneMode) {
        LoadedScenes.push_back(scene);
        BindReporting();
    });
    unloadedListener_ = virel::SceneManager::AddSceneUnloaded([](virel::Scene* scene) {
        LoadedScenes.erase(std::remove(LoadedScenes.begin(), LoadedScenes.end(), scene), LoadedScenes.end());
    });
    BindReporting();
}

void ClassBindMgr::OnDestroy() {
    if (loadedListener_ >= 0) virel::SceneManager::RemoveListener(loadedListener_);
    if (unloadedListener_ >= 0) virel::SceneManager::RemoveListener(unloadedListener_);
    loadedListener_ = unloadedListener_ = -1;
}

bool ClassBindMgr::IsTracked(const virel::Scene* scene) {
    if (std::find(LoadedScenes.begin(), LoadedScenes.end(), scene) == LoadedScenes.end()) return false;
    // Only scenes the engine still holds are looked into.
    for (int i = 0; i < virel::SceneManager::sceneCount(); ++i)
        if (virel::SceneManager::GetSceneAt(i) == scene) return scene->isLoaded();
    return false;
}

void ClassBindMgr::DoBind() {
    _cbs = Tools::FindObjectsOfTypeAll<ClassBind>();
    DoBind(_cbs);
}

void ClassBindMgr::DoBind(const std::vector<std::shared_ptr<ClassBind>>& cbs) {
    // The list may be the one a nested search replaces: work on a copy.
    const std::vector<std::shared_ptr<ClassBind>> list = cbs;
    auto pass = [&list](auto&& run) {
        for (const auto& cb : list) {
            if (!virel::Alive(cb)) continue;
            const auto records = cb->scriptsToBind;
            for (const auto& record : records) {
                if (!record || !virel::Alive(cb)) continue;
                // A failure escaping an operation (a throwing script
                // constructor or setter) is reported and costs only its own
                // record, so one bad record cannot keep the rest unbound.
                try {
                    run(*cb, *record);
                } catch (const std::exception& e) {
                    std::string where = virel::Alive(cb) ? cb->sceneObject().name() : std::string("?");
                    Log::PrintErrorText("ClassBind on " + where + ": " + record->FullName() + " failed: " + e.what());
                }
            }
        }
    };
    pass([](ClassBind& cb, ClassData& d) {
        if (!d.Added) cb.AddClass(d);
    });
    pass([](ClassBind& cb, ClassData& d) {
        if (!d.BoundData) cb.SetVal(d);
    });
    pass([](ClassBind& cb, ClassData& d) {
        if (!d.Activated) cb.Active(d);
    });
}

}  // namespace Quillan::Core
