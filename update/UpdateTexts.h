#pragma once
// What the update flow tells the player, by key, in one table. The defaults
// are the flow's Chinese texts; a team ships a table of its own (a JSON
// object of key → text; keys it leaves out keep the default), and an English
// table comes with the project. "{0}", "{1}", ... are filled in order.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace pravel {

using TextTable = std::map<std::string, std::string, std::less<>>;

class UpdateTexts {
public:
    // The text of `key` in the table in use, with its placeholders filled.
    // An unknown key is a programming error: the key itself is returned.
    static std::string Get(std::string_view key, std::initializer_list<std::string> args = {});

    static const TextTable& Chinese();
    static const TextTable& English();

    // Uses `table` over the defaults.
    static void Use(const TextTable& table);
    // Back to the Chinese defaults.
    static void Reset();
    // Chooses the table: "zh" (the default), "en", "system" (the language of
    // LC_ALL, LC_MESSAGES or LANG: English for "en...", else Chinese), or the
    // path of a JSON table. Returns an error text (the table is unchanged).
    static std::string Choose(const std::string& setting);
    // Reads a JSON table; an unknown key, a value that is not a text, or a
    // text whose placeholders differ from the default's is an error.
    static std::string Read(const std::filesystem::path& path, TextTable& out);
};

}  // namespace pravel
