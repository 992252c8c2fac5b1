#pragma once
// The phrase table by language and key, read from the text resource
// "Localization.csv" (see core/LocalizationTable.h for its form). The chosen
// language is kept in the stored preference
// "Quillan.Core.Localization.language"; a language missing from the table
// falls back to the first one with the same part before the hyphen, else to
// "zh-cn". Changing the language refreshes every registered LocalizedText.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Component.h"

namespace virel {
class Text;
}

namespace Quillan::Core {

class LocalizedText;

class Localization {
public:
    static constexpr std::string_view CsvLoc = "Localization.csv";
    static constexpr std::string_view LanguagePref = "Quillan.Core.Localization.language";

    // Where the table comes from: the asset manager once it is running.
    // `available` answers whether the asset manager is there; `load` loads a
    // text resource synchronously by asset path, answering its text, or
    // nothing with `error` set.
    struct TableSource {
        std::function<bool()> available;
        std::function<std::optional<std::string>(std::string_view path, std::string& error)> load;
    };
    static void SetTableSource(TableSource source);
    static bool HasTableSource();

    static void Init();
    static void ChangeLanguage(std::string_view lang);
    static std::string GetString(std::string_view key);
    static void AddText(const virel::Ref<LocalizedText>& lt);
    static const std::string& CurrentLanguage();

    // Runs lt->ApplyText() on the main thread 100 ms (real time) from now.
    static void ScheduleRefresh(const virel::Ref<LocalizedText>& lt);

    // The device's user-interface culture name ("en-GB"; empty when the
    // environment names none), from LC_ALL, LC_MESSAGES or LANG.
    static std::string DeviceCulture();
};

// Shows the phrase for `key` in the Text control on its own scene object, and
// follows language changes. Scene files set `key` ({"key": "..."}).
class LocalizedText : public virel::Behaviour {
public:
    std::string key;
    virel::Ref<virel::Text> text;

    std::string TypeName() const override { return "LocalizedText"; }
    void Start() override;
    // Sets the text to GetString(key) after 100 ms (real time); returns at once.
    void SetText();
    // Sets the text control's text to GetString(key) now; throws when the
    // scene object has no Text control.
    void ApplyText();

    // Scene-file fields: key.
    const virel::FieldTable* Fields() const override;
};

}  // namespace Quillan::Core
