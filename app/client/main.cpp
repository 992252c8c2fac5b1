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

#include "app/cli/CommandLine.h"
#include "app/client/ClientLog.h"
#include "app/client/ClientSettings.h"
#include "app/client/ContentCheck.h"
#include "app/client/ExitCodes.h"
#include "app/frontend/TerminalFrontEnd.h"
#include "app/window/WindowChoice.h"
#include "engine/ui/ModalDialog.h"
#include "assets/Assets.h"
#include "assets/SourceTreeLoader.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "program/GameSceneHandOver.h"
#include "scripting/startup/InitQuillan.h"
#include "crypto/KeySettings.h"
#include "program/ProgramServices.h"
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

using namespace quillan_client;
constexpr int kExitQuit = kExitFailure;

// The real clock, except that while the main loop waits for its next frame
// a running download pass goes on (completions delivered, the next download
// started), so the frame rate does not bound the downloads.
class FrameClock : public virel::RealClock {
public:
    // Until the update has completed, a finished request also ends the wait,
    // so the update's steps do not each wait out a frame.
    bool updating = true;
    void SleepUntil(double seconds) override {
        if (pravel::Downloader::PumpBetweenFrames(seconds, updating)) return;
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
    constexpr const char* kProgram = "quillan";
    Quillan::Frontend::WindowChoice windowChoice;
    std::string windowFlagsError = Quillan::Frontend::ParseWindowFlags(argc, argv, windowChoice);
    Quillan::Frontend::FrontEndOptions frontOptions;
    Quillan::Frontend::TerminalFrontEnd::ParseFlags(argc, argv, frontOptions);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--version") return *Quillan::Cli::StandardOption(a, kProgram, "");
    ClientSettings settings;
    bool help = false;
    std::string error = quillan_client::ParseFlags(args, settings, help);
    if (help) {
        std::cout << quillan_client::Usage() << Quillan::Frontend::TerminalFrontEnd::FlagsHelp()
                  << Quillan::Frontend::WindowFlagsHelp() << "\n"
                  << kExitCodesHelp;
        return kExitOk;
    }
    if (error.empty()) error = windowFlagsError;
    if (!error.empty()) return Quillan::Cli::UsageError(kProgram, error);

    if (std::string keyError = ApplyKeys(settings); !keyError.empty()) return Quillan::Cli::UsageError(kProgram, keyError);

    auto trust = std::make_shared<pravel::ContentTrust>();
    if (std::string trustError = ReadTrust(settings, *trust); !trustError.empty())
        return Quillan::Cli::UsageError(kProgram, trustError);

    auto frameClock = std::make_unique<FrameClock>();
    FrameClock* clock = frameClock.get();
    virel::Runtime::Reset(std::move(frameClock));
    // Losing the network is seen (and prompted for) as it happens.
    virel::Application::setReachabilityProvider(
        [servers = settings.servers] { return pravel::SystemReachability(servers); });
    if (!settings.dataDir.empty()) virel::Application::setPersistentDataPath(fs::absolute(settings.dataDir).string());
    if (!settings.packagedDir.empty())
        virel::Application::setStreamingAssetsPath(fs::absolute(settings.packagedDir).string());
    virel::Application::setVersion(settings.appVersion);

    // A prompt that no key can answer (no terminal, no --yes) ends the run
    // with its own exit code instead of waiting for ever.
    bool unanswered = false;
    bool windowOpen = false;  // a window's clicks can answer instead
    frontOptions.onUnanswerable = [&](const virel::ModalDialog& dialog) {
        if (unanswered || windowOpen) return;
        unanswered = true;
        std::string text = dialog.Title() + "：" + dialog.Content();
        for (char& c : text) if (c == '\n') c = ' ';
        Quillan::Cli::Failure(kProgram, "a prompt needs an answer (" + text +
                                            "), but standard input is not a terminal: run it on a terminal, or "
                                            "with --yes to answer every prompt with its first button");
        virel::Application::Quit(kExitNeedsAnswer);
    };

    // The screen redraws in place on a terminal: the log goes to a file in
    // the data directory then (unless --log names one), so it never draws
    // over the screen, and the screen's last line says where it is.
    Quillan::Frontend::TerminalFrontEnd frontEnd(frontOptions);
    LogSettings logSettings{settings.logFile, settings.quiet, settings.verbose && !frontEnd.terminalMode()};
    if (logSettings.file.empty() && frontEnd.terminalMode()) {
        std::error_code ec;
        fs::path dir = virel::Application::persistentDataPath();
        fs::create_directories(dir, ec);
        logSettings.file = (dir / "quillan.log").string();
    }
    ClientLog log;
    if (std::string logError = log.Open(logSettings); !logError.empty())
        return Quillan::Cli::Failure(kProgram, logError);
    if (frontEnd.terminalMode()) frontEnd.SetFooter("日志：" + logSettings.file);

    // Web requests deliver on the main thread once per frame, first among
    // the frame's hooks (the requests add the same hook when none is there).
    virel::Runtime::EnsureHook(virel::FramePhase::Early, &virel::WebRequest::Pump);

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
    bool gameStarted = false;
    // With --exit-after-game the client ends a moment after the scripts have
    // started, so the game scene's first frames run and are drawn.
    constexpr double kGameShowSeconds = 0.25;
    double gameStartedAt = -1;
    int gameExitCode = 0;
    services.handOver.gameSceneStarted = [&](bool started) {
        gameStarted = true;
        if (!started) virel::Debug::LogError("quillan: the game's scripts did not start");
        gameStartedAt = virel::Time::realtimeSinceStartup();
        gameExitCode = started ? 0 : kExitGameFailed;
        // Without its scripts the game cannot go on: say why, then quit.
        if (!started && !settings.exitAfterGame)
            pravel::ShowScriptStartFailure([] { virel::Application::Quit(kExitGameFailed); });
    };
    Quillan::Program::InstallProgramServices(std::move(services));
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

    bool endAfterUpdate = settings.exitAfterUpdate || !pravel::Updater::seams().loadGameScene;
    // The driver goes away with the first scene; keep it for the exit code.
    std::shared_ptr<pravel::Updater> updater = scene.updater;
    // The screen is drawn at once when the update completes, so its last
    // report shows even when the hand-over follows within the same frame.
    std::function<void()> drawNow;
    int damaged = 0;
    if (settings.verify)
        damaged = quillan_client::CheckContent(virel::Application::persistentDataPath() + "/DLC/", *scene.updater);
    scene.updater->onCompleted = [&, clock] {
        clock->updating = false;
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
    // so a fast main loop spends its frames on the transfers; the terminal
    // answers single keys while it runs.
    frontEnd.OpenScreen();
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
    if (!windowError.empty()) return Quillan::Cli::UsageError(kProgram, windowError);
    if (!windowWarning.empty()) Quillan::Cli::Warning(kProgram, windowWarning);
    windowOpen = window && window->window();  // an offscreen picture takes no clicks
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
    if (window && !window->Finish().empty()) Quillan::Cli::Warning(kProgram, window->screenshotError());
    frontEnd.CloseScreen();

    int code = virel::Application::exitCode();
    // Quit at a prompt that offered a retry: the update failed.
    const auto& last = frontEnd.lastAnswer();
    bool quitAtRetry = last && !last->buttons.empty() && last->buttons.front() == "重试" && last->chosen != 0;
    if (code == 0 && !updater->completed()) code = quitAtRetry ? kExitUpdateFailed : kExitQuit;
    // Handed over, but the game never started (the asset manager failed).
    if (code == 0 && !endAfterUpdate && !gameStarted) code = kExitGameFailed;
    return code;
}
