#pragma once
// The hand-over from the update driver to the game: once a pass has
// completed, the driver starts the asset manager, registers the resource
// search paths, loads the game scene and, when it has loaded, starts the
// script host in it.
//
// The program's services install (program/ProgramServices.h) makes
// LoadGameScene the driver's UpdaterSeams::loadGameScene.
//
// The hand-over lives here rather than beside the driver because it joins
// the layers above it (asset manager, script host).

#include <array>
#include <functional>
#include <string>
#include <memory>
#include <string_view>

#include "engine/Routine.h"

class InitQuillan;
class MessageBox;

namespace pravel {

class Updater;
class SceneAssetRequest;

// The resource search paths, in the order they are registered.
inline constexpr std::array<std::string_view, 9> kGameSearchPaths = {
    "Assets/HotUpdateResources/Controller",      "Assets/HotUpdateResources/Dll",
    "Assets/HotUpdateResources/Material",        "Assets/HotUpdateResources/Other",
    "Assets/HotUpdateResources/Prefab",          "Assets/HotUpdateResources/Scene",
    "Assets/HotUpdateResources/ScriptableObject", "Assets/HotUpdateResources/TextAsset",
    "Assets/HotUpdateResources/UI"};

// The frame-stepped hand-over, run by the driver after OnComplete.
virel::Routine LoadGameScene(Updater& updater);

// Development reload: loads the game scene of the last hand-over again (a
// single load) and, when it has loaded, starts the scripts in it as the
// hand-over does. Null when no hand-over has run.
std::shared_ptr<SceneAssetRequest> LoadGameSceneAgain();

// What the hand-over calls around the scripts' start.
struct HandOverSeams {
    // Creates the class binding manager between loading the script assembly
    // and running its entry point.
    std::function<void()> classBindMgrInstantiate;
    // Called once the game scene's scripts have been started (the entry
    // point has run): true when the script assembly loaded. May stay unset.
    std::function<void(bool started)> gameSceneStarted;
};
// The ones the hand-over uses (set by the program's services install).
HandOverSeams& handOverSeams();

// Why the scripts did not start at the last hand-over, in words for the
// player's dialog (empty when they started).
const std::string& ScriptStartFailure();

// Shows the dialog that names the failure of the scripts' start-up
// ("提示", the failure, "退出" / "取消"); `quit` runs when either button answers
// it, since the game cannot go on without its scripts.
std::shared_ptr<MessageBox> ShowScriptStartFailure(std::function<void()> quit);

// Registers the game's components by name (InitQuillan, Loom, GameStats) so
// scene files can hold them; Quillan::RegisterAll (program/Registration.h)
// calls it after the libraries' own.
void RegisterGameComponents();

// The start-up component among the loaded scenes and the objects kept across
// loads; null when there is none.
std::shared_ptr<InitQuillan> FindInitQuillan();

}  // namespace pravel
