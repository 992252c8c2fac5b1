#pragma once
// The client's settings: defaults, then a settings file, then the flags.

#include <optional>
#include <string>
#include <vector>

#include "update/RetryPolicy.h"

namespace quillan_client {

struct ClientSettings {
    // Content servers, tried in this order (mirrors of one another).
    std::vector<std::string> servers = {"http://127.0.0.1:7888/DLC/"};
    // A server came from the flags or the settings file; a development run
    // without one does not update.
    bool serverGiven = false;
    std::string dataDir;      // persistent data directory; the content is <dataDir>/DLC/
    std::string packagedDir;  // packaged data directory with the packaged "ver" and "res"
    std::string appVersion = "1.0";
    std::string logFile;      // engine log; empty: standard error, or <dataDir>/quillan.log on a terminal
    bool quiet = false;       // the log keeps warnings and errors only
    // Which script log lines carry the script stack: "all" (default),
    // "warnings" (warnings and errors), "none".
    std::string scriptLogStack = "all";
    bool verbose = false;     // with a log file: every line to standard error too (not on a terminal screen)
    int maxDownloads = 3;
    bool exitAfterUpdate = false;
    bool json = false;        // one last line on standard output: the outcome as JSON
    bool verify = false;      // check the bodies inside "res", repair, report, end
    bool routes = true;       // read "ver.routes": compressed forms and deltas where smaller
    // The content tags the game needs at start ("a,b"): the update covers the
    // untagged files and these tags' only. Empty: every file.
    std::string tags;
    // Without a server, start with the device's content when it is whole
    // (no prompt); an unattended run then ends as after an update.
    bool offlineOk = false;
    double timeout = 0;       // seconds; 0 waits for ever
    // A frame longer than this (seconds) is a script that does not return:
    // reported, interrupted, the game ended (ScriptWatchdog).
    double frameLimit = 10;
    // The scripts' managed heap in MiB; 0: a quarter of the device's memory.
    double scriptHeapLimit = 0;
    double fps = 60;
    // The game after the update.
    bool exitAfterGame = false;   // end once the game scene's scripts have started
    bool development = false;     // asset manager in editor mode over sourceDir
    std::string sourceDir;        // content source tree (development)
    std::string assemblyDir;      // plain assembly and symbols (development; default in the tree)
    std::string gameScene;        // the game scene's asset path; empty: the driver's default
    // The script debugger (development only): Mono's soft debugger agent on
    // [HOST:]PORT, empty: none; with scriptDebuggerWait the scripts wait for it.
    std::string scriptDebugger;
    // Input events delivered from the game's start (InputScript); empty: none.
    std::string inputScript;
    bool scriptDebuggerWait = false;
    // Keys: the assembly key from a file (never on the command line); the
    // others by setting name ("stream-default-key", ...) from the settings file.
    std::string assemblyKeyFile;
    std::vector<std::pair<std::string, std::string>> keys;
    // Public keys that content lists must be signed with (texts and files);
    // none: content is not verified beyond its CRC-32.
    std::vector<std::string> trustKeys;
    std::vector<std::string> trustKeyFiles;
    // Take an unsigned server list older than the device's content (a rollback).
    bool allowOlderContent = false;
    // The player's texts: "zh" (default), "en", "system" or a JSON table file.
    std::string language = "zh";
    // Retries, back-off and the minimum transfer rate of the update.
    pravel::RetryPolicy retry;
    // The front ends' settings from the settings file; the flags --yes,
    // --plain and --frontend take precedence over them.
    bool yes = false;
    bool plain = false;
    std::string frontend;  // "window", "terminal" or "auto"; empty: not set
};

// Reads "key": value pairs of a JSON object file into `settings`; returns an
// error text naming the file and key, or empty.
std::string ReadSettingsFile(const std::string& path, ClientSettings& settings);

// Parses the flags (the front end's have been taken out already). Returns an
// error text, or empty; `help` is set by --help.
std::string ParseFlags(const std::vector<std::string>& args, ClientSettings& settings, bool& help);

const char* Usage();

}  // namespace quillan_client
