// quillan: the game client. Brings the content up to date and shows the
// update screen in the terminal.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/client/ClientSettings.h"
#include "app/frontend/TerminalFrontEnd.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "update/Downloader.h"
#include "update/UpdateScene.h"
#include "update/Updater.h"

namespace fs = std::filesystem;
using quillan_client::ClientSettings;

namespace {

constexpr int kExitQuit = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;

}  // namespace

int main(int argc, char** argv) {
    Quillan::Frontend::FrontEndOptions frontOptions;
    bool frontOk = Quillan::Frontend::TerminalFrontEnd::ParseFlags(argc, argv, frontOptions);
    std::vector<std::string> args(argv + 1, argv + argc);
    ClientSettings settings;
    bool help = false;
    std::string error = quillan_client::ParseFlags(args, settings, help);
    if (help || !frontOk) {
        std::cout << quillan_client::Usage() << Quillan::Frontend::TerminalFrontEnd::FlagsHelp();
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "quillan: " << error << "\n";
        return kExitUsage;
    }

    virel::Runtime::Reset(std::make_unique<virel::RealClock>());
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

    pravel::UpdateSceneSettings sceneSettings;
    sceneSettings.baseURL = settings.server;
    sceneSettings.maxDownloads = settings.maxDownloads;
    pravel::UpdateScene scene = pravel::BuildUpdateScene(sceneSettings);

    // Until the game scene hand-over exists the client ends after the update.
    bool endAfterUpdate = settings.exitAfterUpdate || !pravel::Updater::loadGameScene;
    scene.updater->onCompleted = [&] {
        if (endAfterUpdate) virel::Application::Quit(0);
    };
    if (settings.timeout > 0) {
        double deadline = settings.timeout;
        virel::Runtime::AddHook(virel::FramePhase::Late, [deadline, &scene] {
            if (virel::Time::realtimeSinceStartup() > deadline && !scene.updater->completed()) {
                virel::Debug::LogError("quillan: the update did not complete within " + std::to_string(deadline) +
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
    virel::Runtime::Run(settings.fps);

    int code = virel::Application::exitCode();
    if (code == 0 && !scene.updater->completed()) code = kExitQuit;
    return code;
}
