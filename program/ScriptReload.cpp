#include "program/ScriptReload.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "assets/SceneAssetRequest.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "program/GameSceneHandOver.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "scripting/runtime/Domain.h"
#include "scripting/startup/DLLMgr.h"
#include "scripting/startup/InitQuillan.h"

namespace Quillan::Program {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Loads the image into a domain of its own and lets it go again; the running
// scripts' domain stays the current one. An error text, or empty.
std::string TryLoad(const std::vector<std::uint8_t>& image) {
    std::string error;
    std::shared_ptr<Interp::Domain> trial;
    {
        Interp::ScopeDomain keep(InitQuillan::Appdomain ? InitQuillan::Appdomain->raw() : nullptr);
        try {
            trial = Interp::Domain::Create("HotUpdateScripts-trial");
            Interp::MemoryInputStream input(image);
            trial->LoadAssembly(input);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    trial.reset();  // unloaded with the running domain current again
    return error;
}

// Whether the object's tree carries the start-up component, a script object
// or the binding manager (which would bind the reloaded scene's records with
// the old domain as the scene loads, before the new one exists).
bool CarriesScripts(const virel::SceneObject& root) {
    for (const auto& component : root.GetComponentsInChildren<virel::Component>(true))
        if (std::dynamic_pointer_cast<InitQuillan>(component) ||
            std::dynamic_pointer_cast<Core::ClassBindMgr>(component) ||
            dynamic_cast<const Helper::ScriptCarrier*>(component.get()))
            return true;
    return false;
}

}  // namespace

ScriptReloadResult ReloadScripts(Clock::time_point start) {
    std::string path = InitQuillan::DevelopmentAssemblyPath();
    std::string name = std::filesystem::path(path).filename().string();
    auto fail = [&](const std::string& why) {
        virel::Debug::LogError("script reload: " + name + " was not reloaded, the running scripts go on: " + why);
        return ScriptReloadResult{false, why};
    };
    if (!InitQuillan::Success || !InitQuillan::Appdomain) return fail("no scripts are running yet");
    auto image = Core::DLLMgr::FileToByte(path);
    if (!image) return fail("cannot read " + path);
    if (std::string error = TryLoad(*image); !error.empty()) return fail(error);

    // What the running scripts keep across scene loads goes with them; the
    // game scene brings its own start-up component again.
    if (auto* kept = virel::SceneManager::GetDontDestroyOnLoadScene())
        for (auto& root : kept->GetRootObjects())
            if (CarriesScripts(*root)) virel::Object::DestroyImmediate(root);
    auto scene = pravel::LoadGameSceneAgain();
    if (!scene) return fail("no game scene has been loaded");
    InitQuillan::Success = false;  // until the new assembly has loaded
    std::size_t bytes = image->size();
    scene->completed.push_back([start, name, bytes](pravel::AssetRequest&) {
        virel::Debug::Log("script reload: " + name + " (" + std::to_string(bytes) + " bytes) " +
                          (InitQuillan::Success ? "reloaded" : "did not start") + " in " +
                          std::to_string(static_cast<long>(MillisecondsSince(start))) +
                          " ms: new domain, registration, class binding, game scene, RunGame");
    });
    return {true, {}};
}

}  // namespace Quillan::Program
