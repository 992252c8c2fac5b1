// quillan: the game client. Brings the content up to date, shows the update
// screen in the terminal, then hands over to the game scene.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/client/ClientSettings.h"
#include "app/client/ContentCheck.h"
#include "app/frontend/TerminalFrontEnd.h"
#include "app/window/WindowChoice.h"
#include "assets/Assets.h"
#include "assets/SourceTreeLoader.h"
#include "binding/ClassBinding.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "host/GameSceneHandOver.h"
#include "host/InitQuillan.h"
#include "host/KeySettings.h"
#include "host/LocalizationAssets.h"
#include "update/ContentTrust.h"
#include "update/SignedBundle.h"
#include "update/Downloader.h"
#include "update/MessageBox.h"
#include "update/SystemReachability.h"
#include "update/UpdateScene.h"
#include "update/Updater.h"

namespace fs = std::filesystem;
using quillan_client::ClientSettings;

namespace {

constexpr int kExitQuit = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;
constexpr int kExitGameFailed = 4;
constexpr int kExitUpdateFailed = 5;

// The real clock, except that while the main loop waits for its next frame
// a running download pass goes on (completions delivered, the next download
// started), so the frame rate does not bound the downloads.
class FrameClock : public virel::RealClock {
public:
    void SleepUntil(double seconds) override {
        pravel::Downloader::PumpBetweenFrames(seconds);
        RealClock::SleepUntil(seconds);
    }
};

// Keys from the settings: failures name the file or setting, never a key.
std::string ApplyKeys(const ClientSettings& settings) {
    auto& keys = Quillan::Core::KeySettings::Current();
    for (const auto& [name, value] : settings.keys)
        if (!keys.Set(name, value)) return "unknown key setting " + name;
    if (!settings.assemblyKeyFile.empty()) {
        try {
            keys.assemblyKey = Quillan::Core::KeySettings::ReadKeyFile(settings.assemblyKeyFile);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return {};
}

// The public keys content lists must be signed with; failures name the
// setting or file.
std::string ReadTrust(const ClientSettings& settings, pravel::ContentTrust& trust) {
    for (std::size_t i = 0; i < settings.trustKeys.size(); ++i) {
        try {
            trust.AddPublicKey(settings.trustKeys[i]);
        } catch (const std::exception& e) {
            return "trust: public-key " + std::to_string(i + 1) + ": " + e.what();
        }
    }
    for (const auto& file : settings.trustKeyFiles) {
        try {
            trust.AddPublicKeyFile(file);
        } catch (const std::exception& e) {
            return std::string("trust: ") + e.what();
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Quillan::Frontend::WindowChoice windowChoice;
    std::string windowFlagsError = Quillan::Frontend::ParseWindowFlags(argc, argv, windowChoice);
    Quillan::Frontend::FrontEndOptions frontOptions;
    bool frontOk = Quillan::Frontend::TerminalFrontEnd::ParseFlags(argc, argv, frontOptions);
    std::vector<std::string> args(argv + 1, argv + argc);
    ClientSettings settings;
    bool help = false;
    std::string error = quillan_client::ParseFlags(args, settings, help);
    if (help || !frontOk) {
        std::cout << quillan_client::Usage() << Quillan::Frontend::TerminalFrontEnd::FlagsHelp()
                  << Quillan::Frontend::WindowFlagsHelp();
        return 0;
    }
    if (error.empty()) error = windowFlagsError;
    if (!error.empty()) {
        std::cerr << "quillan: " << error << "\n";
        return kExitUsage;
    }

    if (std::string keyError = ApplyKeys(settings); !keyError.empty()) {
        std::cerr << "quillan: " << keyError << "\n";
        return kExitUsage;
    }

    auto trust = std::make_shared<pravel::ContentTrust>();
    if (std::string trustError = ReadTrust(settings, *trust); !trustError.empty()) {
        std::cerr << "quillan: " << trustError << "\n";
        return kExitUsage;
    }

    virel::Runtime::Reset(std::make_unique<FrameClock>());
    // Losing the network is seen (and prompted for) as it happens.
    virel::Application::setReachabilityProvider(
        [servers = settings.servers] { return pravel::SystemReachability(servers); });
    if (!settings.dataDir.empty()) virel::Application::setPersistentDataPath(fs::absolute(settings.dataDir).string());
    if (!settings.packagedDir.empty())
        virel::Application::setStreamingAssetsPath(fs::absolute(settings.packagedDir).string());
    virel::Application::setVersion(settings.appVersion);

    std::ofstream logFile;
    if (!settings.logFile.empty()) {
        logFile.open(settings.logFile, std::ios::app);
        if (!logFile) {
            std::cerr << "quillan: cannot write the log file " << settings.logFile << "\n";
            return kExitUsage;
        }
        virel::Debug::SetSink([&logFile](const virel::LogLine& line) {
            logFile << (line.level == virel::LogLevel::Info ? "" : std::string(virel::LogLevelName(line.level)) + ": ")
                    << line.text << std::endl;
        });
    }

    // Web requests deliver on the main thread once per frame.
    virel::Runtime::AddHook(virel::FramePhase::Early, [] { virel::WebRequest::Pump(); });

    // The layers above the update driver: the asset manager reads the
    // downloaded content, the phrases come from its "Localization.csv", and
    // the game scene follows the update unless the client ends there.
    Quillan::Core::UseAssetsForLocalization();
    pravel::Updater::assetsSetUpdatePath = [](const std::string& path) { pravel::Assets::setUpdatePath(path); };
    pravel::Updater::assetsClear = [] { pravel::Assets::Clear(); };
    if (settings.development) {
        fs::path source = fs::absolute(settings.sourceDir);
        pravel::UseSourceTree(source);
        InitQuillan::projectDirectory = source.string();
    }
    if (!settings.exitAfterUpdate) pravel::InstallGameSceneHandOver();
    // With signed content the script assembly runs only from the bundle the
    // signed list names, checked again where it is opened from.
    if (trust->enabled())
        InitQuillan::checkAssembly = [trust](std::string_view resource) -> std::string {
            std::string bundle;
            if (!pravel::Assets::GetAssetBundleName(pravel::Assets::GetExistPath(std::string(resource)), bundle))
                return {};  // not in a bundle: the load reports it
            bundle = pravel::Assets::RemapVariantName(bundle);
            return pravel::CheckSignedBundle(*trust, pravel::Assets::updatePath(), bundle,
                                             pravel::Assets::GetDataPath(bundle) + bundle);
        };
    // Scene-configured script classes are bound between loading the scripts
    // and their entry point, and again on later scene loads and clones.
    Quillan::Core::InstallClassBinding();
    bool gameStarted = false;
    // With --exit-after-game the client ends a moment after the scripts have
    // started, so the game scene's first frames run and are drawn.
    constexpr double kGameShowSeconds = 0.25;
    double gameStartedAt = -1;
    int gameExitCode = 0;
    pravel::gameSceneStarted = [&](bool started) {
        gameStarted = true;
        if (!started) virel::Debug::LogError("quillan: the game's scripts did not start");
        gameStartedAt = virel::Time::realtimeSinceStartup();
        gameExitCode = started ? 0 : kExitGameFailed;
        // Without its scripts the game cannot go on: say why, then quit.
        if (!started && !settings.exitAfterGame)
            pravel::ShowScriptStartFailure([] { virel::Application::Quit(kExitGameFailed); });
    };
    if (settings.exitAfterGame)
        virel::Runtime::AddHook(virel::FramePhase::Late, [&] {
            if (gameStartedAt >= 0 && virel::Time::realtimeSinceStartup() - gameStartedAt >= kGameShowSeconds)
                virel::Application::Quit(gameExitCode);
        });

    pravel::UpdateSceneSettings sceneSettings;
    sceneSettings.baseURL = settings.servers.front();
    sceneSettings.mirrors.assign(settings.servers.begin() + 1, settings.servers.end());
    if (trust->enabled()) sceneSettings.trust = trust;
    sceneSettings.maxDownloads = settings.maxDownloads;
    pravel::UpdateScene scene = pravel::BuildUpdateScene(sceneSettings);
    scene.updater->development = settings.development;
    if (!settings.gameScene.empty()) scene.updater->gameScene = settings.gameScene;

    // Unattended, a failure that survived the automatic retries ends the run:
    // answering its "重试" would only repeat it.
    if (frontOptions.autoYes)
        scene.updater->onFailed = [](const pravel::UpdateFailure& failure) {
            std::string text = ::MessageBox::showed().empty() ? std::string()
                                                                    : ::MessageBox::showed().back()->Content();
            virel::Debug::LogError("quillan: the update failed (" + std::string(pravel::FailureKindName(failure.kind)) +
                                   ", " + failure.file + "): " + failure.detail);
            std::cerr << "quillan: " << text << " (" << pravel::FailureKindName(failure.kind) << ": " << failure.detail
                      << "); exit code " << kExitUpdateFailed << "\n";
            ::MessageBox::CloseAll();
            virel::Application::Quit(kExitUpdateFailed);
        };

    bool endAfterUpdate = settings.exitAfterUpdate || !pravel::Updater::loadGameScene;
    // The driver goes away with the first scene; keep it for the exit code.
    std::shared_ptr<pravel::Updater> updater = scene.updater;
    // The screen is drawn at once when the update completes, so its last
    // report shows even when the hand-over follows within the same frame.
    std::function<void()> drawNow;
    int damaged = 0;
    if (settings.verify)
        damaged = quillan_client::CheckContent(virel::Application::persistentDataPath() + "/DLC/", *scene.updater);
    scene.updater->onCompleted = [&] {
        if (settings.verify) quillan_client::ReportRepair(damaged);
        if (drawNow) drawNow();
        if (endAfterUpdate) virel::Application::Quit(0);
    };
    if (settings.timeout > 0) {
        double deadline = settings.timeout;
        bool waitForGame = settings.exitAfterGame && !settings.exitAfterUpdate;
        virel::Runtime::AddHook(virel::FramePhase::Late, [deadline, updater, waitForGame, &gameStarted] {
            if (virel::Time::realtimeSinceStartup() <= deadline) return;
            if (!updater->completed()) {
                virel::Debug::LogError("quillan: the update did not complete within " + std::to_string(deadline) +
                                       " seconds");
                virel::Application::Quit(kExitTimeout);
            } else if (waitForGame && !gameStarted) {
                virel::Debug::LogError("quillan: the game did not start within " + std::to_string(deadline) +
                                       " seconds");
                virel::Application::Quit(kExitTimeout);
            }
        });
    }

    // The screen is drawn at most 30 times a second whatever the frame rate,
    // so a fast main loop spends its frames on the transfers.
    Quillan::Frontend::TerminalFrontEnd frontEnd(frontOptions);
    double lastDraw = -1;
    virel::Runtime::AddHook(virel::FramePhase::Late, [&] {
        double now = virel::Time::realtimeSinceStartup();
        if (now - lastDraw < 1.0 / 30 && !virel::Application::quitRequested()) return;
        lastDraw = now;
        frontEnd.Tick();
    });
    // The window (where there is a display) shows the same screen in pixels
    // and takes clicks; the terminal's lines go on beside it.
    std::string windowError, windowWarning;
    auto window = Quillan::Frontend::OpenWindow(windowChoice, windowError, windowWarning);
    if (!windowError.empty()) {
        std::cerr << "quillan: " << windowError << "\n";
        return kExitUsage;
    }
    if (!windowWarning.empty()) std::cerr << "quillan: " << windowWarning << "\n";
    if (window) {
        // Closing the window during the update is the user quitting; later it ends the game.
        window->onClose = [updater] { virel::Application::Quit(updater->completed() ? 0 : kExitQuit); };
        window->Attach();
    }
    drawNow = [&] {
        lastDraw = virel::Time::realtimeSinceStartup();
        frontEnd.Tick();
        if (window) window->Draw();
    };
    virel::Runtime::Run(settings.fps);
    if (window && !window->Finish().empty()) std::cerr << "quillan: " << window->screenshotError() << "\n";

    int code = virel::Application::exitCode();
    if (code == 0 && !updater->completed()) code = kExitQuit;
    // Handed over, but the game never started (the asset manager failed).
    if (code == 0 && !endAfterUpdate && !gameStarted) code = kExitGameFailed;
    return code;
}
