#include "program/GameSceneHandOver.h"

#include "assets/Assets.h"
#include "assets/ManifestRequest.h"
#include "assets/SceneAssetRequest.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "core/GameStats.h"
#include "core/Loom.h"
#include "engine/Component.h"
#include "scripting/startup/InitQuillan.h"
#include "crypto/KeySettings.h"
#include "update/MessageBox.h"
#include "update/RepairList.h"
#include "update/UpdateTexts.h"
#include "update/Updater.h"

namespace pravel {

HandOverSeams& handOverSeams() {
    static HandOverSeams seams;
    return seams;
}

void RegisterGameComponents() {
    virel::ComponentRegistry::Register<InitQuillan>("InitQuillan");
    virel::ComponentRegistry::Register<Quillan::Core::Loom>("Loom");
    virel::ComponentRegistry::Register<Quillan::Core::GameStats>("GameStats");
}

namespace {

std::string g_scriptStartFailure;
std::string g_gameScenePath;  // the scene the last hand-over loaded

std::shared_ptr<InitQuillan> FindIn(virel::Scene* scene) {
    if (!scene) return nullptr;
    for (auto& root : scene->GetRootObjects())
        if (auto found = root->GetComponentInChildren<InitQuillan>(true)) return found;
    return nullptr;
}

// Runs when the game scene has loaded: the script assembly first, then the
// binding manager, then the script entry point.
void OnGameSceneLoaded(AssetRequest&) {
    g_scriptStartFailure.clear();
    auto init = FindInitQuillan();
    if (!init) {
        virel::Debug::LogError("The game scene holds no InitQuillan component; the scripts do not start");
        g_scriptStartFailure = "游戏场景里没有 InitQuillan 组件";
        if (auto& started = handOverSeams().gameSceneStarted) started(false);
        return;
    }
    // A key given to the program replaces the one the scene sets.
    if (const std::string& key = Quillan::Core::KeySettings::Current().assemblyKey; !key.empty()) init->key = key;
    bool started = false;
    try {
        init->Load();
        // A refused assembly has nothing to bind and no entry point to run.
        if (InitQuillan::Success) {
            if (auto& instantiate = handOverSeams().classBindMgrInstantiate) instantiate();
            if (auto again = FindInitQuillan()) again->OnHotFixLoaded();
        }
        started = InitQuillan::Success;
        if (!started) g_scriptStartFailure = InitQuillan::LastError.empty() ? "脚本程序集未能加载" : InitQuillan::LastError;
    } catch (const std::exception& e) {
        // A script assembly that did not load has no entry point to run.
        virel::Debug::LogException(e);
        started = false;
        g_scriptStartFailure = !InitQuillan::Success && !InitQuillan::LastError.empty() ? InitQuillan::LastError : e.what();
    }
    if (auto& report = handOverSeams().gameSceneStarted) report(started);
}

}  // namespace

const std::string& ScriptStartFailure() { return g_scriptStartFailure; }

std::shared_ptr<SceneAssetRequest> LoadGameSceneAgain() {
    if (g_gameScenePath.empty()) return nullptr;
    auto scene = Assets::LoadSceneAsync(g_gameScenePath, false);
    if (scene) scene->completed.push_back(&OnGameSceneLoaded);
    return scene;
}

std::shared_ptr<MessageBox> ShowScriptStartFailure(std::function<void()> quit) {
    std::string reason = g_scriptStartFailure.empty() ? std::string("未知错误") : g_scriptStartFailure;
    // Content found damaged waits in the repair list: the player is told it
    // is repaired at the next start, and the details go to the log only.
    bool damaged = !ReadRepairList(Assets::updatePath()).empty();
    if (damaged) virel::Debug::LogError("The game's scripts did not start, the content is damaged: " + reason);
    std::string text = damaged ? UpdateTexts::Get("prompt.content-damaged")
                               : "游戏脚本启动失败：" + reason + "\n请重新启动游戏，仍不行请联系技术支持";
    auto box = MessageBox::Show(UpdateTexts::Get("title"), text, UpdateTexts::Get("button.quit"),
                                UpdateTexts::Get("button.cancel"));
    box->onComplete.push_back([quit = std::move(quit)](MessageBox::EventId) {
        if (quit) quit();
    });
    return box;
}

std::shared_ptr<InitQuillan> FindInitQuillan() {
    // Loaded scenes are searched in index order before the kept objects; the first match wins, so
    // a component in a loaded scene hides a kept one.
    for (int i = 0; i < virel::SceneManager::sceneCount(); ++i)
        if (auto found = FindIn(virel::SceneManager::GetSceneAt(i))) return found;
    return FindIn(virel::SceneManager::GetDontDestroyOnLoadScene());
}

virel::Routine LoadGameScene(Updater& updater) {
    // The listener outlives the first scene (the program owns it); the driver
    // itself may go away with that scene, so nothing below touches it after
    // the scene load has started.
    IUpdater* listener = updater.listener();
    auto message = [listener](const std::string& text) {
        virel::Debug::Log("[GameScene] " + text);
        if (listener) listener->OnMessage(text);
    };
    auto progress = [listener](float value) {
        if (listener) listener->OnProgress(value);
    };

    message("正在初始化");
    Assets::runtimeMode = !updater.development;
    auto init = Assets::Initialize();
    while (!init->isDone()) co_await virel::WaitForEndOfFrame{};
    std::string error = init->error();
    if (error.empty()) {
        for (std::string_view path : kGameSearchPaths) Assets::AddSearchPath(std::string(path));
        init->Release();
        progress(0);
        message("加载游戏场景");
        std::string scenePath = updater.gameScene;
        g_gameScenePath = scenePath;
        auto scene = Assets::LoadSceneAsync(scenePath, false);
        scene->completed.push_back(&OnGameSceneLoaded);
        while (!scene->isDone()) {
            progress(scene->progress());
            co_await virel::WaitForEndOfFrame{};
        }
        progress(scene->progress());
        co_return;
    }
    init->Release();
    auto box = MessageBox::Show("提示", "初始化异常错误：" + error + "请联系技术支持", "确定", "取消");
    co_await box;
    updater.Quit();
}

}  // namespace pravel
