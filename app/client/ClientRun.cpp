#include "app/client/ClientRun.h"

#include <cstdio>
#include <algorithm>
#include <functional>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/client/AssemblyWatch.h"
#include "app/client/ContentCheck.h"
#include "app/client/DevelopmentStart.h"
#include "app/client/InputScript.h"
#include "app/client/ExitCodes.h"
#include "app/client/ScriptWatchdog.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/ui/ModalDialog.h"
#include "scripting/runtime/Runtime.h"
#include "scripting/startup/InitQuillan.h"
#include "update/Downloader.h"
#include "update/MessageBox.h"
#include "update/RetryPolicy.h"
#include "update/RetryPolicy.h"
#include "update/UpdateFailure.h"
#include "update/UpdateScene.h"
#include "update/UpdateTexts.h"
#include "update/Updater.h"
#include "update/Versions.h"

namespace quillan_client {

namespace {

constexpr int kExitQuit = kExitFailure;
// With --exit-after-game the client ends a moment after the scripts have
// started, so the game scene's first frames run and are drawn.
constexpr double kGameShowSeconds = 0.25;

pravel::UpdateScene BuildScene(const ClientSettings& settings, const std::shared_ptr<pravel::ContentTrust>& trust,
                               bool unattended, const Say& say) {
    pravel::UpdateSceneSettings sceneSettings;
    sceneSettings.baseURL = settings.servers.front();
    sceneSettings.mirrors.assign(settings.servers.begin() + 1, settings.servers.end());
    if (trust->enabled()) sceneSettings.trust = trust;
    sceneSettings.maxDownloads = settings.maxDownloads;
    pravel::UpdateScene scene = pravel::BuildUpdateScene(sceneSettings);
    scene.updater->development = settings.development;
    scene.updater->allowOlderContent = settings.allowOlderContent;
    pravel::RetryPolicy::Current() = settings.retry;
    scene.updater->useRoutes = settings.routes;
    // The variant's bundles are published under its name as a tag: naming
    // it leaves every other variant's for later.
    std::string tags = settings.tags.empty() ? scene.updater->tags : settings.tags;
    if (!settings.variant.empty()) tags += (tags.empty() ? "" : ",") + settings.variant;
    if (!tags.empty()) scene.updater->tags = tags;
    scene.updater->offlineOk = settings.offlineOk;
    if (!settings.gameScene.empty()) scene.updater->gameScene = settings.gameScene;

    // Unattended, a failure that survived the automatic retries ends the run:
    // answering its "重试" would only repeat it.
    if (unattended)
        scene.updater->onFailed = [verify = settings.verify, say](const pravel::UpdateFailure& failure) {
            // The check stands on its own: without a server it has still
            // reported, and what it found waits for a later update.
            if (verify && failure.file == pravel::Versions::Filename &&
                (failure.kind == pravel::FailureKind::Network || failure.kind == pravel::FailureKind::Server)) {
                say("verify: no content server answered (" + failure.detail +
                    "); what was found is repaired by a later update");
                ::MessageBox::CloseAll();
                virel::Application::Quit(kExitVerifiedOffline);
                return;
            }
            std::string text = ::MessageBox::showed().empty() ? std::string()
                                                              : ::MessageBox::showed().back()->Content();
            virel::Debug::LogError("quillan: the update failed (" + std::string(pravel::FailureKindName(failure.kind)) +
                                   ", " + failure.file + "): " + failure.detail);
            std::cerr << "quillan: " << text << " (" << pravel::FailureKindName(failure.kind) << ": " << failure.detail
                      << "); exit code " << kExitUpdateFailed << "\n";
            ::MessageBox::CloseAll();
            virel::Application::Quit(kExitUpdateFailed);
        };
    return scene;
}

// Ends the run once --timeout has passed before the update (or, waiting for
// the game, before the scripts' start).
void QuitAtDeadline(const ClientSettings& settings, std::function<bool()> pastUpdate, const GameStart& game) {
    double deadline = settings.timeout;
    bool waitForGame = settings.exitAfterGame && !settings.exitAfterUpdate;
    virel::Runtime::AddHook(virel::FramePhase::Late, [deadline, pastUpdate, waitForGame, &game] {
        if (virel::Time::realtimeSinceStartup() <= deadline) return;
        if (!pastUpdate()) {
            virel::Debug::LogError("quillan: the update did not complete within " + std::to_string(deadline) +
                                   " seconds");
            virel::Application::Quit(kExitTimeout);
        } else if (waitForGame && !game.reported) {
            virel::Debug::LogError("quillan: the game did not start within " + std::to_string(deadline) +
                                   " seconds");
            virel::Application::Quit(kExitTimeout);
        }
    });
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine& line) {
    bool frontendFlag = false;
    for (int i = 1; i < argc; ++i)
        frontendFlag = frontendFlag || std::string_view(argv[i]) == "--frontend" ||
                       std::string_view(argv[i]).rfind("--frontend=", 0) == 0;
    std::string windowFlagsError = Quillan::Frontend::ParseWindowFlags(argc, argv, line.windowChoice);
    Quillan::Frontend::TerminalFrontEnd::ParseFlags(argc, argv, line.frontOptions);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--version") return *Quillan::Cli::StandardOption(a, kProgram, "");
    bool help = false;
    std::string error = ParseFlags(args, line.settings, help);
    if (help) {
        std::cout << Usage() << Quillan::Frontend::TerminalFrontEnd::FlagsHelp()
                  << Quillan::Frontend::WindowFlagsHelp() << "\n"
                  << kExitCodesHelp;
        return kExitOk;
    }
    if (error.empty()) error = windowFlagsError;
    // The player's texts are chosen before anything is shown.
    if (error.empty()) error = pravel::UpdateTexts::Choose(line.settings.language);
    if (!error.empty()) return Quillan::Cli::UsageError(kProgram, error);
    // The settings file's front-end settings, where no flag said otherwise.
    const ClientSettings& settings = line.settings;
    if (settings.yes) line.frontOptions.autoYes = true;
    if (settings.plain) line.frontOptions.mode = Quillan::Frontend::FrontEndOptions::Mode::Plain;
    using Kind = Quillan::Frontend::WindowChoice::Kind;
    if (!frontendFlag && !settings.frontend.empty())
        line.windowChoice.kind = settings.frontend == "window"     ? Kind::Window
                                 : settings.frontend == "terminal" ? Kind::Terminal
                                                                   : Kind::Auto;
    return std::nullopt;
}

FrontEnds::FrontEnds(Quillan::Frontend::FrontEndOptions options) {
    options.onUnanswerable = [this](const virel::ModalDialog& dialog) {
        if (unanswered_ || windowOpen_) return;
        unanswered_ = true;
        std::string text = dialog.Title() + "：" + dialog.Content();
        for (char& c : text) if (c == '\n') c = ' ';
        Quillan::Cli::Failure(kProgram, "a prompt needs an answer (" + text +
                                            "), but standard input is not a terminal: run it on a terminal, or "
                                            "with --yes to answer every prompt with its first button");
        virel::Application::Quit(kExitNeedsAnswer);
    };
    terminal_ = std::make_unique<Quillan::Frontend::TerminalFrontEnd>(std::move(options));
}

std::string FrontEnds::OpenWindow(const Quillan::Frontend::WindowChoice& choice) {
    std::string error, warning;
    window_ = Quillan::Frontend::OpenWindow(choice, error, warning);
    if (!error.empty()) return error;
    if (!warning.empty()) Quillan::Cli::Warning(kProgram, warning);
    windowOpen_ = window_ && window_->window();  // an offscreen picture takes no clicks
    return {};
}

int RunClient(const CommandLine& line, const std::shared_ptr<pravel::ContentTrust>& trust, FrameClock& clock,
              FrontEnds& fronts, GameStart& game, RunFigures& figures) {
    const ClientSettings& settings = line.settings;
    // Automated play: the events start with the game.
    InputScript input;
    if (!settings.inputScript.empty()) {
        if (std::string error = InputScript::Load(settings.inputScript, input); !error.empty())
            return Quillan::Cli::UsageError(kProgram, error);
        input.Attach([&game] { return game.reported && game.exitCode == 0; });
    }
    if (settings.exitAfterGame)
        virel::Runtime::AddHook(virel::FramePhase::Late, [&game] {
            if (game.at >= 0 && virel::Time::realtimeSinceStartup() - game.at >= kGameShowSeconds)
                virel::Application::Quit(game.exitCode);
        });

    // What --verify finds and repairs: through the screen (above it while it
    // is live) and into the log file there.
    auto& terminal = fronts.terminal();
    Say say = [&terminal](const std::string& text) {
        terminal.PrintAbove(text);
        if (terminal.terminalMode()) virel::Debug::Log(text);
    };
    pravel::UpdateScene scene = BuildScene(settings, trust, line.frontOptions.autoYes, say);
    bool endAfterUpdate = settings.exitAfterUpdate || !pravel::Updater::seams().loadGameScene;
    // The driver goes away with the first scene; keep it for the exit code.
    std::shared_ptr<pravel::Updater> updater = scene.updater;
    std::shared_ptr<pravel::Downloader> downloader = scene.downloader;
    // The bytes the update's downloads set out to fetch, over every batch
    // (the scheduler forgets a batch's size once it is done).
    std::int64_t bytesDone = 0, bytesNow = 0;
    virel::Runtime::AddHook(virel::FramePhase::Late, [&] {
        std::int64_t size = downloader ? downloader->size() : 0;
        if (size != bytesNow) bytesDone += bytesNow;
        bytesNow = size;
    });
    // The screen is drawn at once when the update completes, so its last
    // report shows even when the hand-over follows within the same frame.
    std::function<void()> drawNow;
    int damaged = 0;
    if (settings.verify) damaged = CheckContent(virel::Application::persistentDataPath() + "/DLC/", *updater, say);
    updater->onCompleted = [&] {
        clock.updating = false;
        if (settings.verify) ReportRepair(damaged, say);
        if (updater->startedOffline()) say("started offline: no content server answered; the game uses the device's content");
        if (drawNow) drawNow();
        if (endAfterUpdate) virel::Application::Quit(0);
    };
    // Development runs from the source tree: without a server it skips the
    // update, and a failed update does not stop it.
    DevelopmentStart development(updater, [&clock] { clock.updating = false; });
    if (settings.development) {
        development.Attach();
        if (!settings.serverGiven && !endAfterUpdate) development.SkipUpdate();
        // The game does not wait for the content: a server that does not
        // answer gets two quick tries, not a player's patience.
        pravel::RetryPolicy& retry = pravel::RetryPolicy::Current();
        retry.giveUpAfter = std::min(retry.giveUpAfter, 2);
        retry.firstDelay = std::min(retry.firstDelay, 0.25);
        updater->onFailed = [&development](const pravel::UpdateFailure& failure) { development.OnUpdateFailed(failure); };
    }
    // A new assembly written while the game runs replaces the running scripts.
    AssemblyWatch watch;
    if (settings.development && !endAfterUpdate)
        if (std::string error = watch.Start(InitQuillan::DevelopmentAssemblyPath()); !error.empty())
            Quillan::Cli::Warning(kProgram, error + "; the scripts are not reloaded while the game runs");
    auto pastUpdate = [updater, &development] { return updater->completed() || development.started(); };
    if (settings.timeout > 0) QuitAtDeadline(settings, pastUpdate, game);
    // --timeout's hook cannot end a frame that never ends; the watchdog can.
    // Not while a script debugger may hold the scripts: at a breakpoint, or
    // waiting for the debugger to attach, a frame lasts as long as the
    // developer takes.
    std::function<bool()> watched = pastUpdate;
    if (!settings.scriptDebugger.empty()) watched = [] { return false; };
    ScriptWatchdog watchdog(settings.frameLimit, settings.timeout, watched);
    watchdog.Start();
    if (!Quillan::Interp::Runtime::IsInitialized())
        Quillan::Interp::Runtime::SetHeapLimit(static_cast<std::uint64_t>(settings.scriptHeapLimit * (1 << 20)));

    // The screen is drawn at most 30 times a second whatever the frame rate,
    // so a fast main loop spends its frames on the transfers; the terminal
    // answers single keys while it runs.
    terminal.OpenScreen();
    double lastDraw = -1;
    // Unattended, a dialog is answered in the frame it appears, not after the
    // throttle's next draw (a frame later at 30 frames a second).
    const bool answerAtOnce = line.frontOptions.autoYes;
    virel::Runtime::AddHook(virel::FramePhase::Late, [&, answerAtOnce] {
        double now = virel::Time::realtimeSinceStartup();
        bool dialogWaits = answerAtOnce && !virel::ModalDialog::Shown().empty();
        if (now - lastDraw < 1.0 / 30 && !dialogWaits && !virel::Application::quitRequested()) return;
        lastDraw = now;
        terminal.Tick();
    });
    // The window (where there is a display) shows the same screen in pixels
    // and takes clicks; the terminal's lines go on beside it.
    // A window that cannot be opened is a failure of this run, not of the command line.
    if (std::string error = fronts.OpenWindow(line.windowChoice); !error.empty())
        return Quillan::Cli::Failure(kProgram, error);
    auto* window = fronts.window();
    if (window) {
        // Closing the window during the update is the user quitting; later it ends the game.
        window->onClose = [pastUpdate] { virel::Application::Quit(pastUpdate() ? 0 : kExitQuit); };
        window->Attach();
    }
    drawNow = [&] {
        lastDraw = virel::Time::realtimeSinceStartup();
        terminal.Tick();
        if (window) window->Draw();
    };
    virel::ModalDialog::ForgetLastAnswer();
    virel::Runtime::Run(settings.fps);
    if (window && !window->Finish().empty()) Quillan::Cli::Warning(kProgram, window->screenshotError());
    terminal.CloseScreen();

    figures.bytes = bytesDone + bytesNow;
    int code = virel::Application::exitCode();
    // Quit at a prompt that offered a retry: the update failed.
    // The dialog recorded the answer, whichever front end took it.
    const auto& last = virel::ModalDialog::LastAnswer();
    bool quitAtRetry = last && !last->buttons.empty() && last->buttons.front() == pravel::UpdateTexts::Get("button.retry") && last->chosen != 0;
    if (code == 0 && !pastUpdate()) code = quitAtRetry ? kExitUpdateFailed : kExitQuit;
    // Handed over, but the game never started (the asset manager failed).
    if (code == 0 && !endAfterUpdate && !game.reported) code = kExitGameFailed;
    fronts.CloseWindow();
    return code;
}

}  // namespace quillan_client
