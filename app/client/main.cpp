// quillan: the game client. Brings the content up to date, shows the update
// screen in the terminal, then hands over to the game scene.
//
// The steps, each in its own file: the command line and the run
// (ClientRun), the settings applied to keys, trust, engine and log
// (ClientSetup), the program's services (ClientServices).

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/client/ClientLog.h"
#include "app/client/ClientRun.h"
#include "app/client/ClientServices.h"
#include "app/client/ClientSetup.h"
#include "app/client/RunOutcome.h"
#include "engine/Application.h"
#include "engine/Runtime.h"
#include "engine/web/WebRequest.h"
#include "update/ContentTrust.h"
#include "update/FileIO.h"
#include "update/Versions.h"

using namespace quillan_client;

int main(int argc, char** argv) {
    CommandLine line;
    if (std::optional<int> exit = ReadCommandLine(argc, argv, line)) return *exit;
    const ClientSettings& settings = line.settings;
    if (std::string error = ApplyKeys(settings); !error.empty()) return Quillan::Cli::UsageError(kProgram, error);
    ApplyLogVolume(settings);
    if (std::string error = ApplyScriptDebugger(settings); !error.empty())
        return Quillan::Cli::Failure(kProgram, error);
    auto trust = std::make_shared<pravel::ContentTrust>();
    if (std::string error = ReadTrust(settings, *trust); !error.empty())
        return Quillan::Cli::UsageError(kProgram, error);

    FrameClock* clock = StartEngine(settings);
    FrontEnds fronts(line.frontOptions);
    bool screen = fronts.terminal().terminalMode();
    LogSettings logSettings = LogSettingsFor(settings, screen);
    ClientLog log;
    std::string logError = log.Open(logSettings);
    if (!logError.empty() && settings.logFile.empty()) {
        // The log was to go into the data directory, which cannot be written:
        // it goes to the temporary directory, and the update says what the
        // player can do about the data directory.
        std::string wanted = logSettings.file;
        logSettings.file = FallbackLogFile();
        logError = log.Open(logSettings);
        if (logError.empty()) virel::Debug::LogWarning("quillan: cannot write the log file " + wanted);
    }
    if (!logError.empty()) return Quillan::Cli::Failure(kProgram, logError);
    if (screen) fronts.terminal().SetFooter("日志：" + logSettings.file);

    // Web requests deliver on the main thread once per frame, first among
    // the frame's hooks (the requests add the same hook when none is there).
    virel::Runtime::EnsureHook(virel::FramePhase::Early, &virel::WebRequest::Pump);

    GameStart game;
    InstallClientServices(settings, trust, game);
    // --json: the content version before and after, read from the device's list.
    const std::string ver = virel::Application::persistentDataPath() + "/DLC/" + pravel::Versions::Filename;
    auto version = [&ver] { return pravel::IsFile(ver) ? pravel::Versions::LoadVersion(ver) : -1; };
    RunOutcome outcome;
    outcome.versionBefore = version();
    const auto start = std::chrono::steady_clock::now();
    RunFigures figures;
    outcome.exitCode = RunClient(line, trust, *clock, fronts, game, figures);
    if (settings.json) {
        outcome.versionAfter = version();
        outcome.bytes = figures.bytes;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << OutcomeJson(outcome) << std::endl;
    }
    return outcome.exitCode;
}
