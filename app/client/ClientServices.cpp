#include "app/client/ClientServices.h"

#include <filesystem>
#include <string>
#include <utility>

#include "app/client/ExitCodes.h"
#include "assets/Assets.h"
#include "assets/SourceTreeLoader.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "program/GameSceneHandOver.h"
#include "program/ProgramServices.h"
#include "scripting/glue/GeneratedBindings.h"
#include "update/SignedBundle.h"

namespace fs = std::filesystem;

namespace quillan_client {

void InstallClientServices(const ClientSettings& settings, const std::shared_ptr<pravel::ContentTrust>& trust,
                           GameStart& game) {
    // The layers above the update driver: the asset manager reads the
    // downloaded content, the phrases come from its "Localization.csv", the
    // class binding binds scene-configured script classes between loading
    // the scripts and their entry point (and on later scene loads and
    // clones), and the game scene follows the update unless the client ends
    // there.
    auto services = Quillan::Program::ProgramServices::Standard();
    if (settings.exitAfterUpdate) {
        services.updater.loadGameScene = nullptr;
        services.leftUnset.push_back("updater.loadGameScene");
    }
    if (settings.development) {
        fs::path source = fs::absolute(settings.sourceDir);
        pravel::UseSourceTree(source);
        InitQuillan::projectDirectory = source.string();
        if (!settings.assemblyDir.empty()) InitQuillan::assemblyDirectory = fs::absolute(settings.assemblyDir).string();
    }
    // With signed content the script assembly runs only from the bundle the
    // signed list names, checked again where it is opened from.
    if (trust->enabled())
        services.startup.checkAssembly = [trust](std::string_view resource) -> std::string {
            std::string bundle;
            if (!pravel::Assets::GetAssetBundleName(pravel::Assets::GetExistPath(std::string(resource)), bundle))
                return {};  // not in a bundle: the load reports it
            bundle = pravel::Assets::RemapVariantName(bundle);
            return pravel::CheckSignedBundle(*trust, pravel::Assets::updatePath(), bundle,
                                             pravel::Assets::GetDataPath(bundle) + bundle);
        };
    services.handOver.gameSceneStarted = [&game, exitAfterGame = settings.exitAfterGame](bool started) {
        game.reported = true;
        if (!started) virel::Debug::LogError("quillan: the game's scripts did not start");
        game.at = virel::Time::realtimeSinceStartup();
        game.exitCode = started ? 0 : kExitGameFailed;
        // Without its scripts the game cannot go on: say why, then quit.
        if (!started && !exitAfterGame)
            pravel::ShowScriptStartFailure([] { virel::Application::Quit(kExitGameFailed); });
    };
    Quillan::Program::InstallProgramServices(std::move(services));
}

}  // namespace quillan_client
