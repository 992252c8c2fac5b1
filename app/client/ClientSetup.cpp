/*
 * Carries the client's settings to where the program reads them: process-wide key, log and
 * debugger state, the caller's trust object, and a freshly reset engine. Steps that can fail
 * return a text at the first failure and leave what they had applied before it in place.
 * StartEngine has to run before LogSettingsFor on a terminal screen, because the log's default
 * place comes from the data path StartEngine may set.
 */
#include "app/client/ClientSetup.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "crypto/KeySettings.h"
#include "engine/Application.h"
#include "engine/Runtime.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/startup/ScriptDebugger.h"
#include "update/Downloader.h"
#include "update/SystemReachability.h"

namespace fs = std::filesystem;

namespace quillan_client {

void FrameClock::SleepUntil(double seconds) {
    // True means the wait has been spent on the downloads, so sleeping again would hold up the
    // frame.
    if (pravel::Downloader::PumpBetweenFrames(seconds, updating)) return;
    RealClock::SleepUntil(seconds);
}

std::string ApplyKeys(const ClientSettings& settings) {
    auto& keys = Quillan::Core::KeySettings::Current();
    for (const auto& [name, value] : settings.keys)
        if (!keys.Set(name, value)) return "unknown key setting " + name;
    // Read after the named settings, so the file's key replaces whatever assemblyKey held by then.
    if (!settings.assemblyKeyFile.empty()) {
        try {
            keys.assemblyKey = Quillan::Core::KeySettings::ReadKeyFile(settings.assemblyKeyFile);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return {};
}

void ApplyLogVolume(const ClientSettings& settings) {
    using Quillan::Helper::Redirect::ScriptLogStack;
    // Text other than "none" and "warnings", the empty text included, gives Always.
    Quillan::Helper::Redirect::ScriptLogStackSetting() = settings.scriptLogStack == "none" ? ScriptLogStack::Never
                                                         : settings.scriptLogStack == "warnings"
                                                             ? ScriptLogStack::WarningsAndErrors
                                                             : ScriptLogStack::Always;
}

std::string ApplyScriptDebugger(const ClientSettings& settings) {
    if (settings.scriptDebugger.empty()) return {};
    Quillan::Core::ScriptDebugger debugger;
    if (std::string error = Quillan::Core::ScriptDebugger::Parse(settings.scriptDebugger, debugger); !error.empty())
        return error;
    // Set after parsing, so nothing Parse writes into `debugger` can override it.
    debugger.wait = settings.scriptDebuggerWait;
    return Quillan::Core::ScriptDebugger::Enable(debugger);
}

std::string ReadTrust(const ClientSettings& settings, pravel::ContentTrust& trust) {
    for (std::size_t i = 0; i < settings.trustKeys.size(); ++i) {
        try {
            trust.AddPublicKey(settings.trustKeys[i]);
        } catch (const std::exception& e) {
            // Names the key by its place counted from 1: a failure on trustKeys[0] reads "trust:
            // public-key 1: ...".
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

FrameClock* StartEngine(const ClientSettings& settings) {
    auto frameClock = std::make_unique<FrameClock>();
    // Taken before the move, which leaves frameClock null; the pointer is good only while the
    // runtime keeps this clock.
    FrameClock* clock = frameClock.get();
    virel::Runtime::Reset(std::move(frameClock));
    // Losing the network is seen (and prompted for) as it happens.
    virel::Application::setReachabilityProvider(
        [servers = settings.servers] { return pravel::SystemReachability(servers); });
    // An empty setting leaves the engine's own path alone. A relative one is resolved now, so a
    // later change of working directory does not move it.
    if (!settings.dataDir.empty()) virel::Application::setPersistentDataPath(fs::absolute(settings.dataDir).string());
    if (!settings.packagedDir.empty())
        virel::Application::setStreamingAssetsPath(fs::absolute(settings.packagedDir).string());
    virel::Application::setVersion(settings.appVersion);
    return clock;
}

LogSettings LogSettingsFor(const ClientSettings& settings, bool terminalScreen) {
    LogSettings log{settings.logFile, settings.quiet, settings.verbose && !terminalScreen};
    if (log.file.empty() && terminalScreen) {
        std::error_code ec;
        fs::path dir = virel::Application::persistentDataPath();
        // With the error_code, a directory that cannot be made does not throw; the path is
        // returned either way.
        fs::create_directories(dir, ec);
        log.file = (dir / "quillan.log").string();
    }
    return log;
}

std::string FallbackLogFile() {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set and not empty is taken as it stands; temp_directory_path would throw if
    // it were no directory.
    fs::path dir = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    return (dir / ("quillan-" + std::to_string(::getuid()) + ".log")).string();
}

}  // namespace quillan_client
