/*
 * Connects the layers: Standard builds the default set of callbacks, InstallSeams moves a set into
 * the places where the lower layers look for them, and UnsetSeams reads those places back. The
 * install also arms a one-time check, run from a frame hook, that logs a warning for each required
 * seam still empty. The names excused from it are kept between install and check.
 */
#include "program/ProgramServices.h"

#include <algorithm>
#include <utility>

#include "assets/Assets.h"
#include "core/Log.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "program/LocalizationAssets.h"
#include "program/Registration.h"
#include "scripting/classbind/ClassBinding.h"

namespace Quillan::Program {

namespace {

std::vector<std::string>& LeftUnset() {
    static std::vector<std::string> names;
    return names;
}

bool& WarningDue() {
    static bool due = false;
    return due;
}

void WarnUnsetOnce() {
    // EnsureHook is called again here for the handle that RemoveHook takes. Removing the hook
    // first keeps the check from running every frame.
    virel::Runtime::RemoveHook(virel::Runtime::EnsureHook(virel::FramePhase::Early, WarnUnsetOnce));
    // Reads and clears the flag in one step, so each install gives at most one round of warnings.
    if (!std::exchange(WarningDue(), false)) return;
    for (const std::string& name : UnsetSeams())
        virel::Debug::LogWarning("program service " + name + " is not installed: what uses it does nothing");
}

}  // namespace

ProgramServices ProgramServices::Standard() {
    ProgramServices s;
    s.updater.assetsSetUpdatePath = [](const std::string& path) { pravel::Assets::setUpdatePath(path); };
    s.updater.assetsClear = [] { pravel::Assets::Clear(); };
    s.updater.loadGameScene = [](pravel::Updater& updater) { return pravel::LoadGameScene(updater); };
    s.startup = InitQuillanSeams::Defaults();
    s.handOver.classBindMgrInstantiate = Quillan::Core::InstantiateClassBindMgr;
    s.streamErrorLog = [](std::string_view text) { Quillan::Core::Log::PrintErrorText(text); };
    s.localization = Quillan::Core::AssetsTableSource();
    return s;
}

// Each call replaces the whole set, so a callback left empty in `services` also empties one
// installed earlier. Changes to single seams belong after this call.
void InstallSeams(ProgramServices services) {
    Quillan::RegisterAll();
    Quillan::Core::RegisterClassBinding();
    pravel::Updater::seams() = std::move(services.updater);
    InitQuillan::seams = std::move(services.startup);
    pravel::handOverSeams() = std::move(services.handOver);
    Quillan::Core::SetStreamErrorLog(std::move(services.streamErrorLog));
    Quillan::Core::Localization::SetTableSource(std::move(services.localization));
    LeftUnset() = std::move(services.leftUnset);
    // Checked on the first frame, so a seam a test or the program sets
    // after the install counts.
    WarningDue() = true;
    virel::Runtime::EnsureHook(virel::FramePhase::Early, WarnUnsetOnce);
}

std::vector<std::string> UnsetSeams() {
    const auto& updater = pravel::Updater::seams();
    const auto& startup = InitQuillan::seams;
    const auto& handOver = pravel::handOverSeams();
    // Only required seams are listed; optional ones such as handOver.gameSceneStarted are absent
    // and so never warned about. A new required seam needs a row here.
    const std::pair<const char*, bool> seams[] = {
        {"updater.assetsSetUpdatePath", static_cast<bool>(updater.assetsSetUpdatePath)},
        {"updater.assetsClear", static_cast<bool>(updater.assetsClear)},
        {"updater.loadGameScene", static_cast<bool>(updater.loadGameScene)},
        {"startup.runtimeMode", static_cast<bool>(startup.runtimeMode)},
        {"startup.loadAsset", static_cast<bool>(startup.loadAsset)},
        {"startup.startFrameStatistics", static_cast<bool>(startup.startFrameStatistics)},
        {"handOver.classBindMgrInstantiate", static_cast<bool>(handOver.classBindMgrInstantiate)},
        {"streamErrorLog", Quillan::Core::HasStreamErrorLog()},
        {"localization", Quillan::Core::Localization::HasTableSource()},
    };
    std::vector<std::string> unset;
    const auto& leftUnset = LeftUnset();
    // With updater.loadGameScene empty, its name is returned unless leftUnset holds exactly
    // "updater.loadGameScene"; a misspelt entry excuses nothing.
    for (const auto& [name, set] : seams)
        if (!set && std::find(leftUnset.begin(), leftUnset.end(), name) == leftUnset.end()) unset.emplace_back(name);
    return unset;
}

}  // namespace Quillan::Program
