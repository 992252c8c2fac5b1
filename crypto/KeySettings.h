#pragma once
// The built-in keys of the script host, as settings. The defaults are the
// shipped values; the client overrides them at start-up from its flags or
// settings file (KeySettings::Set by name), before any stream is created.
// Keys are secrets: nothing here or in their users writes them to a log, and
// ToString-like output names them only as "(set)".
//
//   name                  default                     used by
//   stream-default-key    mossy_lantern_9q            QStream, when the given key and the
//                                                     start-up key are both too short
//   development-key       sapphireKiln7Qx.            encrypting the plain assembly in
//                                                     development tooling
//   analytics-key         3f8e2b7d0c9a41e6b5d2f7a8    the analytics start on Android
//   assembly-key          (empty: as set on the       the start-up component's key when
//                         start-up component)         the client overrides it

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillan::Core {

struct KeySettings {
    static constexpr std::string_view kDefaultStreamKey = "mossy_lantern_9q";
    static constexpr std::string_view kDefaultDevelopmentKey = "sapphireKiln7Qx.";
    static constexpr std::string_view kDefaultAnalyticsKey = "3f8e2b7d0c9a41e6b5d2f7a8";

    std::string streamDefaultKey{kDefaultStreamKey};
    std::string developmentKey{kDefaultDevelopmentKey};
    std::string analyticsKey{kDefaultAnalyticsKey};
    std::string assemblyKey;

    // The process-wide settings (main thread; set before use).
    static KeySettings& Current();

    // Sets one key by its setting name (table above). Returns false for an
    // unknown name, leaving everything unchanged.
    bool Set(std::string_view name, std::string value);
    static const std::vector<std::string_view>& Names();

    // Reads a key from a file: its whole content, less one trailing line
    // break. Throws std::runtime_error naming the file (never its content)
    // when it cannot be read or is empty.
    static std::string ReadKeyFile(const std::string& path);
};

// Where QStream's key rule finds the start-up component's key: the script
// host installs a source that answers the current start-up component's key,
// or nothing while there is none. Until one is installed the source answers
// KeySettings::Current().assemblyKey when that is set.
using StartupKeySource = std::function<std::optional<std::string>()>;
void SetStartupKeySource(StartupKeySource source);
std::optional<std::string> StartupKey();

}  // namespace Quillan::Core
