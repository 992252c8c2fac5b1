#include "core/Localization.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/LocalizationTable.h"
#include "core/Log.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace Quillan::Core {
namespace {

constexpr double kRefreshDelay = 0.1;  // seconds, real time (the engine clock)
// After a failed load the table is not asked for again before this pause
// (seconds, doubling up to the longest), so a missing bundle costs one
// load and one log line, not one of each per lookup.
constexpr double kFirstRetry = 1;
constexpr double kLongestRetry = 60;

struct Refresh {
    std::weak_ptr<LocalizedText> text;
    double due;
};

struct State {
    Localization::TableSource source;
    std::optional<LocalizationTable> table;  // absent until Init passes its check
    std::string language;
    std::vector<std::weak_ptr<LocalizedText>> texts;
    std::vector<Refresh> refreshes;
    // Failed loads: the next attempt's time, the pause after it, the last error logged.
    double retryAt = 0;
    double retryPause = 0;
    std::string lastLoadError;
};

State& S() {
    static State s;
    // A fresh engine world (tests) starts without table, language or texts.
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            s.table.reset();
            s.language.clear();
            s.texts.clear();
            s.refreshes.clear();
            s.retryAt = s.retryPause = 0;
            s.lastLoadError.clear();
        });
        return true;
    }();
    (void)listening;
    return s;
}

std::string InvalidKey(std::string_view key) { return "[invalid key: " + std::string(key) + "]"; }

std::string_view BeforeHyphen(std::string_view s) { return s.substr(0, s.find('-')); }

void EnsureHooked();

void RunDueRefreshes() {
    auto& s = S();
    if (s.refreshes.empty()) return;
    const double now = virel::Runtime::clock().Now();
    // Due entries leave the queue before any of them runs, because ApplyText can reach
    // ChangeLanguage through GetString and so append to s.refreshes, which would invalidate a
    // running iteration.
    std::vector<Refresh> due;
    std::erase_if(s.refreshes, [&](const Refresh& r) {
        if (r.due > now) return false;
        due.push_back(r);
        return true;
    });
    for (auto& r : due) {
        auto lt = r.text.lock();
        if (!virel::Alive(lt)) continue;  // its component is gone
        // A text without its control throws; catching inside the loop lets the remaining due texts
        // still update.
        try {
            lt->ApplyText();
        } catch (const std::exception& e) {
            virel::Debug::LogException(e);
        }
    }
}

}  // namespace

void Localization::ScheduleRefresh(const virel::Ref<LocalizedText>& lt) {
    EnsureHooked();
    S().refreshes.push_back(Refresh{lt, virel::Runtime::clock().Now() + kRefreshDelay});
}

namespace {

void EnsureHooked() {
    virel::Runtime::EnsureHook(virel::FramePhase::AfterUpdate, RunDueRefreshes);
}

}  // namespace

void Localization::SetTableSource(TableSource source) { S().source = std::move(source); }

bool Localization::HasTableSource() { return S().source.available && S().source.load; }

void Localization::Init() {
    auto& s = S();
    if (!s.source.available || !s.source.load || !s.source.available()) {
        Log::PrintError("请先初始化Pravel");
        return;
    }
    const double now = virel::Runtime::clock().Now();
    if (s.retryPause > 0 && now < s.retryAt) return;  // a failed load waits out its pause
    s.table.emplace();
    ChangeLanguage(virel::PlayerPrefs::HasKey(LanguagePref)
                       ? virel::PlayerPrefs::GetString(LanguagePref)
                       : DeviceCulture());
    std::string error;
    std::optional<std::string> text = s.source.load(CsvLoc, error);
    if (!text) {
        if (error.empty()) error = "the text resource did not load";
        // Said once per cause; tried again after a growing pause.
        if (error != s.lastLoadError)
            Log::PrintError(std::string(CsvLoc) + ": " + error + " (tried again from time to time)");
        s.lastLoadError = error;
        s.retryPause = s.retryPause > 0 ? std::min(s.retryPause * 2, kLongestRetry) : kFirstRetry;
        s.retryAt = now + s.retryPause;
        s.table.reset();
        return;
    }
    s.retryPause = 0;
    s.lastLoadError.clear();
    LocalizationTable table = ParseLocalizationCsv(*text, CsvLoc);
    for (const auto& problem : table.problems) Log::PrintError(problem);
    s.table = std::move(table);
}

void Localization::ChangeLanguage(std::string_view lang) {
    auto& s = S();
    // Lower-cased to match the table's language keys, which the parser lowers too. With no table
    // yet the choice still persists, since Init reads it back from the preference.
    s.language = csv::Lower(lang);
    virel::PlayerPrefs::SetString(LanguagePref, s.language);
    if (!s.table || s.texts.empty()) return;
    // Texts whose components are gone are dropped instead of refreshed.
    std::vector<std::weak_ptr<LocalizedText>> texts = s.texts;
    std::erase_if(s.texts, [](const std::weak_ptr<LocalizedText>& w) { return !virel::Alive(w.lock()); });
    for (auto& w : texts)
        if (auto lt = w.lock(); virel::Alive(lt)) lt->SetText();
}

std::string Localization::GetString(std::string_view key) {
    auto& s = S();
    if (!s.table) Init();
    if (!s.table) return InvalidKey(key);
    // Against columns "zh-cn" and "en-us", "en-gb" picks "en-us" and "fr-fr" picks "zh-cn". A
    // table without languages skips this block, as front() needs an entry, and the request ends as
    // an invalid key.
    if (!s.table->Find(s.language) && !s.table->languages.empty()) {
        const std::string* picked = nullptr;
        for (const auto& lang : s.table->languages)
            if (BeforeHyphen(lang) == BeforeHyphen(s.language)) {
                picked = &lang;
                break;
            }
        // "zh-cn" is the default language; a table without it falls back to its first column.
        static const std::string kDefault = "zh-cn";
        if (!picked) picked = s.table->Find(kDefault) ? &kDefault : &s.table->languages.front();
        std::string replacement = *picked;
        Log::PrintError("不存在语言" + s.language + "，自动替换为" + replacement);
        // Makes the replacement the current language and the stored preference, so later calls
        // find it directly and the message is not repeated.
        ChangeLanguage(replacement);
    }
    const PhraseMap* phrases = s.table->Find(s.language);
    if (!phrases) return InvalidKey(key);
    auto it = phrases->find(std::string(key));
    return it == phrases->end() ? InvalidKey(key) : it->second;
}

void Localization::AddText(const virel::Ref<LocalizedText>& lt) { S().texts.push_back(lt); }

const std::string& Localization::CurrentLanguage() { return S().language; }

std::string Localization::DeviceCulture() {
    const char* name = nullptr;
    // The first non-empty variable wins, even "C.UTF-8", which then ends as no culture.
    // "en_GB.UTF-8" loses its encoding and becomes "en-GB".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            name = v;
            break;
        }
    if (!name) return {};
    std::string culture(name);
    culture = culture.substr(0, culture.find_first_of(".@"));
    if (culture == "C" || culture == "POSIX") return {};
    for (char& c : culture)
        if (c == '_') c = '-';
    return culture;
}

}  // namespace Quillan::Core
