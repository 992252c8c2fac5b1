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
#include "update/DeviceRecordCheck.h"
#include "update/RepairList.h"
#include "update/SignedBundle.h"
#include "update/SpotRepair.h"
#include "update/Updater.h"

namespace fs = std::filesystem;

namespace quillan_client {

namespace {
// The longest the start-up waits for a damaged script bundle fetched again.
constexpr double kSpotRepairSeconds = 30;
}  // namespace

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
    if (!settings.variant.empty()) pravel::Assets::SetActiveVariant(settings.variant);
    if (settings.development) {
        fs::path source = fs::absolute(settings.sourceDir);
        pravel::UseSourceTree(source);
        InitQuillan::projectDirectory = source.string();
        if (!settings.assemblyDir.empty()) InitQuillan::assemblyDirectory = fs::absolute(settings.assemblyDir).string();
    }
    // The script assembly's bundle is checked against its record in the
    // device's version list (and, with signed content, against the signed
    // list) before any of its bytes reach Mono: damage on the device or in
    // transit is refused and fetched again by the next update.
    // A damaged bundle is fetched again on the spot when a server answers;
    // otherwise it waits in the repair list for the next update.
    services.startup.checkAssembly = [trust, servers = settings.servers](std::string_view resource) -> std::string {
        std::string bundle;
        if (!pravel::Assets::GetAssetBundleName(pravel::Assets::GetExistPath(std::string(resource)), bundle))
            return {};  // not in a bundle: the load reports it
        bundle = pravel::Assets::RemapVariantName(bundle);
        const std::string dir = pravel::Assets::updatePath();
        auto check = [&] {
            const std::string url = pravel::Assets::GetDataPath(bundle) + bundle;
            std::string why = pravel::CheckDeviceRecord(dir, bundle, url);
            if (why.empty() && trust->enabled()) why = pravel::CheckSignedBundle(*trust, dir, bundle, url);
            return why;
        };
        std::string why = check();
        if (why.empty()) return why;
        pravel::MarkForRepair(dir, bundle);
        std::vector<std::string> urls;
        for (std::string base : servers) {
            if (base.empty() || base.back() != '/') base += "/";
            urls.push_back(base + pravel::Updater::PlatformName(virel::RuntimePlatform::Android) + "/" + bundle);
        }
        std::string repaired = pravel::RepairNow(dir, bundle, urls, trust->enabled() ? trust.get() : nullptr,
                                                 kSpotRepairSeconds);
        if (!repaired.empty()) {
            virel::Debug::LogWarning("The damaged " + bundle + " could not be fetched now (" + repaired +
                                     "); the next update fetches it");
            return why;
        }
        virel::Debug::LogWarning("The damaged " + bundle + " was fetched again (" + why + ")");
        if (std::string again = check(); !again.empty()) return again;
        pravel::ForgetRepaired(dir, {bundle});
        return {};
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
