/*
 * Holds the process-wide keys, reads key files and answers the start-up key for stream code.
 * StartupKey asks the installed source first and falls back to assemblyKey only while no source is
 * installed. Settings and source are function-local statics, built on first use.
 */
#include "crypto/KeySettings.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Quillan::Core {

KeySettings& KeySettings::Current() {
    static KeySettings settings;
    return settings;
}

const std::vector<std::string_view>& KeySettings::Names() {
    static const std::vector<std::string_view> names{"stream-default-key", "development-key",
                                                     "analytics-key", "assembly-key"};
    return names;
}

bool KeySettings::Set(std::string_view name, std::string value) {
    if (name == "stream-default-key") streamDefaultKey = std::move(value);
    else if (name == "development-key") developmentKey = std::move(value);
    else if (name == "analytics-key") analyticsKey = std::move(value);
    else if (name == "assembly-key") assemblyKey = std::move(value);
    else return false;
    return true;
}

std::string KeySettings::ReadKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the key file " + path);
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read the key file " + path);
    // Strips one line break at most: "abc\r\n" becomes "abc", but "abc\n\n" keeps one "\n". Spaces
    // stay part of the key.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) throw std::runtime_error("the key file " + path + " is empty");
    return key;
}

namespace {
StartupKeySource& Source() {
    static StartupKeySource source;
    return source;
}
}  // namespace

// Replaces the earlier source; an empty function brings the assemblyKey fallback back.
void SetStartupKeySource(StartupKeySource source) { Source() = std::move(source); }

std::optional<std::string> StartupKey() {
    // An installed source has the last word: when it answers nothing, assemblyKey is not tried.
    if (auto& source = Source()) return source();
    const std::string& key = KeySettings::Current().assemblyKey;
    if (key.empty()) return std::nullopt;
    return key;
}

}  // namespace Quillan::Core
