/*
 * Turns a JSON settings file and the command line into one ClientSettings, together with the help
 * text. Both parsers write straight into the caller's struct and return an error text, where empty
 * means success; after an error the struct may be partly changed and should not be used.
 * ParseFlags drives the order: it reads each settings file through ReadSettingsFile first, then
 * applies the flags over the result, and last checks the combinations, so those checks see the
 * merged settings. The small helpers ahead of them hold the number, text list, trust and retry
 * rules.
 */
#include "app/client/ClientSettings.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "crypto/KeySettings.h"
#include "scripting/startup/ScriptDebugger.h"
#include "update/TagFetch.h"

namespace quillan_client {

namespace {

// Reads a whole number from 1 to 64, the range of --max-downloads, and leaves `out` as it was on
// failure. The bounds are part of this function, so a setting with another range needs its own
// check.
bool ParseInt(const std::string& text, int& out) {
    try {
        // Receives how many characters std::stol consumed, which is the only sign of text left
        // over after the number.
        std::size_t used = 0;
        long v = std::stol(text, &used);
        // std::stol stops at the first character that is no digit: "12x" gives 12 with `used` 2
        // against a size of 3, and is refused. The range test also keeps the narrowing to int
        // below from losing anything.
        if (used != text.size() || v < 1 || v > 64) return false;
        out = static_cast<int>(v);
        return true;
    } catch (...) {
        // std::stol throws both when there is no number at all ("abc" or an empty text) and when
        // the number does not fit a long; either way it is just a bad value to the caller.
        return false;
    }
}

// Reads a decimal number that is not negative and leaves `out` unchanged on failure. It knows
// nothing of units: the heap limit in MiB and the frame rate go through it as well as the seconds.
// Zero passes, so an option that must be above 0 has to test that itself.
bool ParseSeconds(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        double v = std::stod(text, &used);
        // The whole text must be the number: "1.5s" consumes 3 of 4 characters and is refused,
        // while "1.5" and "1e3" pass.
        if (used != text.size() || v < 0) return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// Shared by the settings file and the flag so that both accept the same words; the comparison is
// exact, so "All" is refused.
bool ValidLogStack(const std::string& v) { return v == "all" || v == "warnings" || v == "none"; }

// One text or a list of non-empty texts.
bool ReadTexts(const nlohmann::json& v, std::vector<std::string>& out) {
    // Texts are added to what `out` already holds, so a second settings file extends the list
    // rather than replacing it. An empty text is refused.
    if (v.is_string()) {
        if (v.get<std::string>().empty()) return false;
        out.push_back(v.get<std::string>());
        return true;
    }
    // An empty list counts as a bad value, not as "none"; to give no texts, the key has to be left
    // out.
    if (!v.is_array() || v.empty()) return false;
    for (const auto& item : v) {
        // A bad item ends the read with the earlier items already in `out`; callers turn the false
        // into an error that stops the whole parse, so the partial list is not meant to be used.
        if (!item.is_string() || item.get<std::string>().empty()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// Returns an error without the file's name, which ReadSettingsFile puts in front. An empty object
// is accepted and changes nothing.
std::string ReadTrust(const nlohmann::json& v, ClientSettings& s) {
    if (!v.is_object()) return "\"trust\" must be an object";
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it.key() == "public-key") {
            if (!ReadTexts(*it, s.trustKeys)) return "bad value for \"trust\": \"public-key\"";
        } else if (it.key() == "public-key-file") {
            if (!ReadTexts(*it, s.trustKeyFiles)) return "bad value for \"trust\": \"public-key-file\"";
        } else {
            // An unknown key is an error rather than ignored, so a misspelt "public-key" cannot
            // silently leave the run without the key it was meant to give.
            return "unknown trust setting \"" + it.key() + "\"";
        }
    }
    return {};
}

// Changes only the fields whose keys appear, so the others keep the values RetryPolicy came with.
// As with the trust settings, the caller adds the file's name to the error.
std::string ReadRetry(const nlohmann::json& v, pravel::RetryPolicy& r) {
    if (!v.is_object()) return "\"retry\" must be an object";
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        // This test covers every key before its name is looked at, so the branches below can rely
        // on a number of at least 0. It also means that an unknown key holding a text is reported
        // as a bad value, not as an unknown setting.
        if (!it->is_number() || it->get<double>() < 0) return "bad value for \"retry\": \"" + key + "\"";
        double value = it->get<double>();
        // The two whole-number keys match their first branch only when the value fits, and
        // otherwise fall to the later branch that names them. For example, "giveUpAfter": 0 and
        // "giveUpAfter": 2.5 both get the whole number error, and so does 2.0, which the JSON
        // library holds as a floating-point number. Keep that later branch ahead of the unknown
        // setting one.
        if (key == "firstDelay") r.firstDelay = value;
        else if (key == "maxDelay") r.maxDelay = value;
        else if (key == "budgetSeconds") r.budgetSeconds = value;
        else if (key == "minRateSeconds") r.minRateSeconds = value;
        else if (key == "giveUpAfter" && it->is_number_integer() && value >= 1) r.giveUpAfter = static_cast<int>(value);
        else if (key == "minBytesPerSecond" && it->is_number_integer()) r.minBytesPerSecond = static_cast<long>(value);
        else if (key == "giveUpAfter" || key == "minBytesPerSecond")
            return "bad value for \"retry\": \"" + key + "\" (a whole number)";
        else return "unknown retry setting \"" + key + "\"";
    }
    return {};
}

}  // namespace

const char* Usage() {
    // The defaults in this text are written by hand, apart from the initial values in
    // ClientSettings that take effect, such as 3 downloads, 10 seconds for a frame and 60 frames
    // per second; change both together. The front end's own flags are not parsed here and so are
    // not listed.
    return "usage: quillan [options]\n"
           "\n"
           "The game client: brings the content directory <data dir>/DLC/ up to date\n"
           "from the content server (packaged copy, version check, download prompt,\n"
           "verified downloads, merge into \"res\") and shows the update screen in the\n"
           "terminal; then hands over to the game: starts the asset manager, loads the\n"
           "game scene from the content and starts its scripts.\n"
           "\n"
           "options (each may also be given in the settings file):\n"
           "  --settings FILE      read settings from a JSON object file first, with the keys\n"
           "                       server (a URL or a list of them), dataDir, packagedDir,\n"
           "                       appVersion, log, maxDownloads, exitAfterUpdate,\n"
           "                       exitAfterGame, timeout, frameLimit, scriptHeapLimit,\n"
           "                       development, sourceDir, assemblyDir,\n"
           "                       gameScene, scriptLogStack, yes, plain, frontend,\n"
           "                       assemblyKeyFile, \"keys\": {\"stream-default-key\": ...,\n"
           "                       \"development-key\": ..., \"analytics-key\": ...} replacing\n"
           "                       the built-in keys, and \"trust\": {\"public-key\": TEXT or\n"
           "                       [TEXT...], \"public-key-file\": FILE or [FILE...]},\n"
           "                       language, allowOlderContent, tags (\"a,b\" or [\"a\", \"b\"]),\n"
           "                       offlineOk,\n"
           "                       and \"retry\": {\"firstDelay\",\n"
           "                       \"maxDelay\", \"giveUpAfter\", \"budgetSeconds\" (a file or\n"
           "                       the version list that keeps failing that long stops the\n"
           "                       pass; default 60), \"minBytesPerSecond\" and\n"
           "                       \"minRateSeconds\" (a transfer slower than that for that\n"
           "                       long fails; default 1024 and 30)}\n"
           "  --server URL         base URL of the content server (default\n"
           "                       http://127.0.0.1:7888/DLC/); files are read from\n"
           "                       <URL>Android/<name>. Give it again for mirrors: the\n"
           "                       version list comes from the first that answers, and a\n"
           "                       download that fails on one goes on from the next\n"
           "  --trust-key-file FILE\n"
           "                       trust content lists signed with the public key in FILE\n"
           "                       (repeatable; adds to the settings' \"trust\"): every\n"
           "                       list and file is then checked against its signature\n"
           "  --language L         the update screen's texts: zh (the default), en, system\n"
           "                       (the language of LC_ALL, LC_MESSAGES or LANG) or a JSON\n"
           "                       file of key and text replacing the defaults it names\n"
           "  --allow-older-content\n"
           "                       take an unsigned server list older than the device's\n"
           "                       content (a rollback); without it such a list is skipped\n"
           "                       and the device keeps its content. Signed lists are never\n"
           "                       taken below the device's version\n"
           "  --data-dir DIR       persistent data directory (the content goes to DIR/DLC/;\n"
           "                       default $XDG_DATA_HOME/quillan, else ~/.local/share/quillan)\n"
           "  --packaged-dir DIR   packaged data directory holding the packaged \"ver\" and \"res\"\n"
           "                       (default: packaged/ beside the program)\n"
           "  --app-version V      the app's version string (default 1.0)\n"
           "  --max-downloads N    downloads run at once, 1 to 64 (default 3)\n"
           "  --json               print one last line on standard output, a JSON object:\n"
           "                       outcome, exitCode, versionBefore, versionAfter (the\n"
           "                       device's content version, -1 for none), bytes (what\n"
           "                       the downloads set out to fetch) and seconds taken\n"
           "  --exit-after-update  end once the update has completed and reported the\n"
           "                       version: exit code 0; non-zero if the user quit or it failed\n"
           "  --verify             check the content on the device: every file inside \"res\"\n"
           "                       by its length and CRC-32 against the device's list; then\n"
           "                       update as usual, fetching the damaged files again, merge,\n"
           "                       report what was found and end (as --exit-after-update)\n"
           "  --no-routes          download every file plain (ignore the server's\n"
           "                       \"ver.routes\": its compressed forms and deltas)\n"
           "  --tags A,B           the content tags the game needs at start: the check, the\n"
           "                       download prompt and the pass cover the untagged files\n"
           "                       and these tags' files only (the server's \"ver.tags\");\n"
           "                       without it every file is downloaded before the game\n"
           "  --offline-ok         when no server gives the version list (after the\n"
           "                       retries) and the device holds every file its list needs\n"
           "                       before the game, start with it without asking (with\n"
           "                       --exit-after-update: exit code 0, and the log says it\n"
           "                       started offline); without the content it ends saying\n"
           "                       what is missing. Without it the prompt offers 离线进入\n"
           "  --exit-after-game    end shortly after the game scene has loaded and its scripts\n"
           "                       have started: exit code 0 when they did, 4 when not\n"
           "                       (without it the client runs until the game quits)\n"
           "  --game-scene PATH    the game scene's asset path (default Game.virel)\n"
           "  --assembly-key-file FILE\n"
           "                       read the script assembly's key from FILE (replaces the\n"
           "                       key the game scene sets); keys are never logged\n"
           "  --development        asset manager in editor mode: assets straight from the\n"
           "                       content source tree given by --source-dir, the plain\n"
           "                       assembly as it is (no key). Without --server there is no\n"
           "                       content update; a server that fails does not stop the game\n"
           "  --source-dir DIR     content source tree (holding Assets/HotUpdateResources)\n"
           "  --assembly-dir DIR   development: the plain HotUpdateScripts.dll and its\n"
           "                       symbols are read from DIR (default: the source tree's\n"
           "                       Assets/HotUpdateResources/Dll/Hidden~)\n"
           "  --script-debugger [HOST:]PORT\n"
           "                       development: Mono's soft debugger agent listens on\n"
           "                       HOST:PORT (default host 127.0.0.1) from the scripts'\n"
           "                       start, for an IDE or any soft debugger client to attach\n"
           "  --script-debugger-wait\n"
           "                       with --script-debugger: the scripts' start waits until a\n"
           "                       debugger has attached (breakpoints in RunGame hit)\n"
           "  --input-script FILE  deliver the key and pointer events FILE lists, at frames\n"
           "                       counted from the game's start, through the window's input\n"
           "                       path (automated play without a display); one event a line:\n"
           "                       FRAME key [down|up] NAME, FRAME down|up|click X Y [button],\n"
           "                       FRAME move X Y, FRAME scroll X Y DX DY, FRAME quit [CODE];\n"
           "                       X Y are screen pixels from the lower left\n"
           "  --timeout SECONDS    give up with exit code 3 when the update (with\n"
           "                       --exit-after-game: the game's start) has not completed\n"
           "  --frame-limit SECONDS\n"
           "                       a frame longer than this (default 10) is a script that\n"
           "                       does not return: it is reported and interrupted, and\n"
           "                       the game ends with exit code 4 (3 past --timeout)\n"
           "  --script-heap-limit MIB\n"
           "                       the scripts' heap; past it script code gets\n"
           "                       OutOfMemoryException (default: a quarter of the memory)\n"
           "  --log FILE           append the engine log to FILE, each line with a time stamp\n"
           "                       and its level, each run after a separator line (default:\n"
           "                       standard error; on a terminal <data dir>/quillan.log, so\n"
           "                       the log never draws over the screen, which names the file)\n"
           "  --quiet              log only warnings and errors\n"
           "  --script-log-stack all|warnings|none\n"
           "                       which script log lines carry the script stack after them:\n"
           "                       every one (default), warnings and errors only, or none\n"
           "  --verbose            with a log file, copy every log line to standard error\n"
           "                       too (not while the screen is drawn in place)\n"
           "  --fps N              frames per second of the main loop (default 60)\n"
           "  --version            print the program's version\n"
           "  -h, --help           show this text\n";
}

// Applies each key as it is met, so an error can leave earlier keys already stored. The JSON
// library keeps an object's keys sorted, so keys are not visited in the order they were written,
// and with several errors the one reported is the first by key name.
std::string ReadSettingsFile(const std::string& path, ClientSettings& s) {
    std::ifstream in(path);
    // A file that was asked for but cannot be opened is an error; the run does not fall back to
    // the defaults.
    if (!in) return "cannot read settings file " + path;
    nlohmann::json doc;
    try {
        // The parse throws on malformed JSON and also on anything but white space after the first
        // value; the exception's text tells where the input went wrong.
        doc = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        return path + ": " + e.what();
    }
    if (!doc.is_object()) return path + ": the settings must be one JSON object";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        const auto& v = *it;
        // Captures `key` and `path` by reference, so it always names the key of the current round.
        auto bad = [&] { return path + ": bad value for \"" + key + "\""; };
        // Only the list form is taken here; a single URL as text fails the array test and reaches
        // the later branch for plain texts, which is why "server" appears in both.
        if (key == "server" && v.is_array()) {
            // The list starts with a built-in address, and without this the servers given would
            // become mirrors behind it.
            s.servers.clear();
            for (const auto& url : v) {
                if (!url.is_string() || url.get<std::string>().empty()) return bad();
                s.servers.push_back(url.get<std::string>());
            }
            // An empty list is refused, so that an update does not start with no server to try.
            if (s.servers.empty()) return bad();
            s.serverGiven = true;
        } else if (key == "retry") {
            // ReadRetry tells only the key and the reason; the path is added here so that every
            // error from this function begins with the file.
            if (std::string error = ReadRetry(v, s.retry); !error.empty()) return path + ": " + error;
        } else if (key == "language") {
            if (!v.is_string() || v.get<std::string>().empty()) return bad();
            s.language = v.get<std::string>();
        } else if (key == "yes" || key == "plain") {
            if (!v.is_boolean()) return bad();
            (key == "yes" ? s.yes : s.plain) = v.get<bool>();
        } else if (key == "frontend") {
            if (!v.is_string()) return bad();
            s.frontend = v.get<std::string>();
            // The value is stored before it is checked, which is harmless only because the error
            // ends the parse. An empty text is refused too, although an empty field is what "not
            // set" looks like in the struct.
            if (s.frontend != "window" && s.frontend != "terminal" && s.frontend != "auto") return bad();
        } else if (key == "tags") {
            // Both forms are brought to the comma-separated text that --tags takes, so later code
            // has one format to handle.
            std::string joined;
            if (v.is_string()) {
                joined = v.get<std::string>();
            } else if (v.is_array()) {
                for (const auto& t : v) {
                    if (!t.is_string()) return bad();
                    // The comma goes in only once something has been joined: ["a", "b"] gives "a",
                    // then "a,b".
                    joined += (joined.empty() ? "" : ",") + t.get<std::string>();
                }
            } else {
                return bad();
            }
            std::string why;
            // The comma operator runs ParseTagSetting just for the reason it leaves in `why`,
            // drops its result and then tests that reason. An empty setting skips the check and is
            // stored as it is, meaning no restriction to tags.
            if (!joined.empty() && (pravel::ParseTagSetting(joined, &why), !why.empty())) return path + ": tags: " + why;
            s.tags = joined;
        } else if (key == "offlineOk") {
            if (!v.is_boolean()) return bad();
            s.offlineOk = v.get<bool>();
        } else if (key == "allowOlderContent") {
            if (!v.is_boolean()) return bad();
            s.allowOlderContent = v.get<bool>();
        } else if (key == "trust") {
            if (std::string error = ReadTrust(v, s); !error.empty()) return path + ": " + error;
        } else if (key == "server" || key == "dataDir" || key == "packagedDir" || key == "appVersion" || key == "log") {
            if (!v.is_string()) return bad();
            std::string value = v.get<std::string>();
            if (key == "server") {
                // Assigning a one-element list drops the built-in address, as the clear does for
                // the list form.
                s.servers = {value};
                s.serverGiven = true;
            }
            if (key == "dataDir") s.dataDir = value;
            if (key == "packagedDir") s.packagedDir = value;
            if (key == "appVersion") s.appVersion = value;
            if (key == "log") s.logFile = value;
        } else if (key == "maxDownloads") {
            // The type test comes first because get<int> would cut 2.5 down to 2 and let it
            // through. The limits are the same as in ParseInt; keep the two in step.
            if (!v.is_number_integer() || v.get<int>() < 1 || v.get<int>() > 64) return bad();
            s.maxDownloads = v.get<int>();
        } else if (key == "exitAfterUpdate") {
            if (!v.is_boolean()) return bad();
            s.exitAfterUpdate = v.get<bool>();
        } else if (key == "exitAfterGame" || key == "development") {
            if (!v.is_boolean()) return bad();
            (key == "development" ? s.development : s.exitAfterGame) = v.get<bool>();
        } else if (key == "sourceDir" || key == "gameScene" || key == "assemblyKeyFile" || key == "assemblyDir") {
            // An empty text is refused because ParseFlags reads an empty sourceDir or assemblyDir
            // as "not given" when it checks the combinations.
            if (!v.is_string() || v.get<std::string>().empty()) return bad();
            std::string value = v.get<std::string>();
            if (key == "sourceDir") s.sourceDir = value;
            if (key == "gameScene") s.gameScene = value;
            if (key == "assemblyKeyFile") s.assemblyKeyFile = value;
            if (key == "assemblyDir") s.assemblyDir = value;
        } else if (key == "keys") {
            if (!v.is_object()) return bad();
            // Key names are checked against KeySettings' own list, so a name added there is
            // accepted here without a change. Accepted keys are kept as pairs of name and text.
            for (auto k = v.begin(); k != v.end(); ++k) {
                const auto& names = Quillan::Core::KeySettings::Names();
                bool known = false;
                for (auto n : names) known = known || n == k.key();
                // The assembly key comes from its own file only.
                if (!known || k.key() == "assembly-key") return path + ": unknown key setting \"" + k.key() + "\"";
                // The error names the setting but leaves out its value, since error texts may be
                // shown and this value is a key.
                if (!k->is_string() || k->get<std::string>().empty())
                    return path + ": bad value for key setting \"" + k.key() + "\"";
                s.keys.emplace_back(k.key(), k->get<std::string>());
            }
        } else if (key == "scriptLogStack") {
            if (!v.is_string() || !ValidLogStack(v.get<std::string>())) return bad();
            s.scriptLogStack = v.get<std::string>();
        } else if (key == "timeout") {
            // Zero is allowed and means waiting for ever, unlike the frame limit below, which must
            // be above 0.
            if (!v.is_number() || v.get<double>() < 0) return bad();
            s.timeout = v.get<double>();
        } else if (key == "frameLimit") {
            if (!v.is_number() || v.get<double>() <= 0) return bad();
            s.frameLimit = v.get<double>();
        } else if (key == "scriptHeapLimit") {
            // Zero is allowed and stands for the default share of the device's memory.
            if (!v.is_number() || v.get<double>() < 0) return bad();
            s.scriptHeapLimit = v.get<double>();
        } else {
            // A misspelt key stops the start with an error instead of quietly leaving its default
            // in force. A new setting therefore needs a branch above before files can use it.
            return path + ": unknown setting \"" + key + "\"";
        }
    }
    return {};
}

// Goes through the arguments twice, first for settings files and then for everything else. The
// switches have no negative form, so one that a settings file turned on, such as "offlineOk",
// cannot be turned off by a flag.
std::string ParseFlags(const std::vector<std::string>& args, ClientSettings& s, bool& help) {
    help = false;
    // The settings file first, so flags override it wherever it stands.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // With several settings files each is read in turn: a later one overrides single values,
        // while its trust keys and named keys are added to the earlier ones.
        if (args[i] == "--settings") {
            if (i + 1 >= args.size()) return "--settings needs a file";
            if (std::string error = ReadSettingsFile(args[i + 1], s); !error.empty()) return error;
        }
    }
    // Tells the first --server from its repeats, because only the first may clear the list.
    bool serverFlagSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Bound to the option before `value` moves the index on, so `a` still names the option
        // after its value has been taken.
        const std::string& a = args[i];
        // Takes the next argument as the option's value and steps `i` over it, so the loop does
        // not read it as an option. It returns false only when nothing follows; an empty value
        // passes, which is why most callers also test for that. A value beginning with a dash is
        // taken like any other.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            // Parsing goes on after this, so a wrong option elsewhere still returns an error, with
            // `help` set as well.
            help = true;
        } else if (a == "--settings") {
            // The file was read in the first pass, which also made sure that a name follows, so
            // only the name is stepped over here.
            ++i;
        } else if (a == "--server") {
            if (!value(v) || v.empty()) return "--server needs a URL";
            // The flags replace the settings' servers; repeated, they add mirrors.
            if (!serverFlagSeen) s.servers.clear();
            serverFlagSeen = true;
            s.serverGiven = true;
            // With servers A and B in the settings file, "--server C --server D" clears the list
            // at C and ends with C, D in that order; without the flag A and B stay.
            s.servers.push_back(v);
        } else if (a == "--trust-key-file") {
            if (!value(v) || v.empty()) return "--trust-key-file needs a file";
            // Unlike the servers, these are added to the files the settings named and replace
            // nothing.
            s.trustKeyFiles.push_back(v);
        } else if (a == "--data-dir") {
            // The value goes straight into the field and is tested afterwards, so a failed check
            // leaves the field overwritten. The other text options written this way behave the
            // same.
            if (!value(s.dataDir) || s.dataDir.empty()) return "--data-dir needs a directory";
        } else if (a == "--packaged-dir") {
            if (!value(s.packagedDir) || s.packagedDir.empty()) return "--packaged-dir needs a directory";
        } else if (a == "--app-version") {
            if (!value(s.appVersion) || s.appVersion.empty()) return "--app-version needs a text";
        } else if (a == "--log") {
            if (!value(s.logFile) || s.logFile.empty()) return "--log needs a file";
        } else if (a == "--max-downloads") {
            // Parsed through the temporary `v`, so a bad number leaves the earlier setting in
            // place.
            if (!value(v) || !ParseInt(v, s.maxDownloads)) return "--max-downloads needs a number from 1 to 64";
        } else if (a == "--language") {
            if (!value(s.language) || s.language.empty()) return "--language needs zh, en, system or a file";
        } else if (a == "--allow-older-content") {
            s.allowOlderContent = true;
        } else if (a == "--script-log-stack") {
            if (!value(s.scriptLogStack) || !ValidLogStack(s.scriptLogStack))
                return "--script-log-stack needs all, warnings or none";
        } else if (a == "--quiet") {
            s.quiet = true;
        } else if (a == "--verbose") {
            s.verbose = true;
        } else if (a == "--json") {
            s.json = true;
        } else if (a == "--exit-after-update") {
            s.exitAfterUpdate = true;
        } else if (a == "--verify") {
            s.verify = true;
        } else if (a == "--offline-ok") {
            s.offlineOk = true;
        } else if (a == "--tags") {
            std::string why;
            // If no value follows, the test stops before ParseTagSetting and `why` stays empty, so
            // the message has no reason attached. Otherwise the parser runs for its reason alone,
            // as in the settings file, and that reason is appended.
            if (!value(s.tags) || (pravel::ParseTagSetting(s.tags, &why), !why.empty()))
                return "--tags needs tags separated by commas (--tags level1,level2)" + (why.empty() ? "" : ": " + why);
        } else if (a == "--no-routes") {
            // This switch turns off something that is on by default, and it has no key in the
            // settings file.
            s.routes = false;
        } else if (a == "--exit-after-game") {
            s.exitAfterGame = true;
        } else if (a == "--development") {
            s.development = true;
        } else if (a == "--source-dir") {
            if (!value(s.sourceDir) || s.sourceDir.empty()) return "--source-dir needs a directory";
        } else if (a == "--assembly-dir") {
            if (!value(s.assemblyDir) || s.assemblyDir.empty()) return "--assembly-dir needs a directory";
        } else if (a == "--script-debugger") {
            if (!value(s.scriptDebugger) || s.scriptDebugger.empty()) return "--script-debugger needs [HOST:]PORT";
            // Parsed only to report a bad address at once; the result is dropped and the settings
            // keep the text.
            Quillan::Core::ScriptDebugger parsed;
            if (std::string error = Quillan::Core::ScriptDebugger::Parse(s.scriptDebugger, parsed); !error.empty())
                return error;
        } else if (a == "--script-debugger-wait") {
            s.scriptDebuggerWait = true;
        } else if (a == "--input-script") {
            if (!value(s.inputScript) || s.inputScript.empty()) return "--input-script needs a file";
        } else if (a == "--game-scene") {
            if (!value(s.gameScene) || s.gameScene.empty()) return "--game-scene needs an asset path";
        } else if (a == "--assembly-key-file") {
            if (!value(s.assemblyKeyFile) || s.assemblyKeyFile.empty()) return "--assembly-key-file needs a file";
        } else if (a == "--timeout") {
            if (!value(v) || !ParseSeconds(v, s.timeout)) return "--timeout needs a number of seconds";
        } else if (a == "--frame-limit") {
            // ParseSeconds lets 0 through, so the lower bound is tested here, to match the
            // settings file's rule.
            if (!value(v) || !ParseSeconds(v, s.frameLimit) || s.frameLimit <= 0)
                return "--frame-limit needs a number of seconds above 0";
        } else if (a == "--script-heap-limit") {
            if (!value(v) || !ParseSeconds(v, s.scriptHeapLimit)) return "--script-heap-limit needs a number of MiB";
        } else if (a == "--fps") {
            if (!value(v) || !ParseSeconds(v, s.fps)) return "--fps needs a number";
        } else if (a.size() > 1 && a[0] == '-') {
            // The size test leaves a lone "-" to the next branch, where it is reported as an
            // argument rather than as an option.
            return "unknown option " + a;
        } else {
            return "unexpected argument " + a + " (the client takes options only)";
        }
    }
    // These checks must follow both passes, as the parts can come from different places:
    // "development" in the settings file with --source-dir on the command line is a valid pair.
    if (s.development && s.sourceDir.empty()) return "--development needs --source-dir DIR";
    // An "assemblyDir" from the settings file is caught as well, although the message names the
    // flag.
    if (!s.assemblyDir.empty() && !s.development) return "--assembly-dir is for --development only";
    // A debugger attached to a player's game could run any code in it.
    if (!s.scriptDebugger.empty() && !s.development) return "--script-debugger is for --development only";
    if (s.scriptDebuggerWait && s.scriptDebugger.empty()) return "--script-debugger-wait needs --script-debugger";
    if (s.quiet && s.verbose) return "--quiet and --verbose exclude each other";
    // A content check ends after its update, before the game.
    if (s.verify) s.exitAfterUpdate = true;
    return {};
}

}  // namespace quillan_client
