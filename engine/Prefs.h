#pragma once
// Stored preferences: string / int / float keys kept in one file under the
// persistent data directory, replaced whole and flushed to the device on
// every change (engine/io/AtomicFile.h, durable).

#include <string>
#include <string_view>

namespace virel {

class PlayerPrefs {
public:
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view fallback = "");
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int fallback = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float fallback = 0.0f);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    static void Save();  // also written on every change
};

}  // namespace virel
