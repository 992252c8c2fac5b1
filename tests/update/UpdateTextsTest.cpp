// The player's texts of the update flow come from one table: the Chinese
// defaults, the English table shipped with the project, or a team's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/update/TestSupport.h"
#include "update/ContentTrust.h"
#include "update/Downloader.h"
#include "update/UpdateFailure.h"
#include "update/UpdateTexts.h"

namespace pravel {
namespace {

// Checks the text tables against each other and then switches between them at run time. Choose
// takes a setting or a file path, swaps the table for the whole process and returns an empty
// string, or returns an error message and changes nothing. The lookups that follow read whichever
// table is active, so a test that switches must end with Reset. Marks reduces a text to its
// placeholders for the comparison.
std::string Marks(const std::string& text) {
    std::string out;
    std::regex mark(R"(\{[0-9]\})");
    // The matches keep their order: "{1} of {0}" gives "{1}{0}", so a translation that swaps
    // placeholders counts as different.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mark); it != std::sregex_iterator(); ++it)
        out += it->str();
    return out;
}

TEST(UpdateTexts, TheEnglishTableNamesEveryTextWithTheSamePlaceholders) {
    // Equal sizes plus each Chinese key found in the English table leave no room for an extra
    // English key.
    ASSERT_EQ(UpdateTexts::English().size(), UpdateTexts::Chinese().size());
    for (const auto& [key, text] : UpdateTexts::Chinese()) {
        auto it = UpdateTexts::English().find(key);
        ASSERT_NE(it, UpdateTexts::English().end()) << key;
        EXPECT_EQ(Marks(it->second), Marks(text)) << key;
    }
}

TEST(UpdateTexts, ATableChosenBySettingOrSystemLanguageReplacesTheTexts) {
    testing::TempDir tmp;
    testing::WriteFile(tmp / "team.json", R"({"title": "Hinweis", "file.network": "„{0}“: kein Netz"})");
    struct Case {
        const char* what;
        std::string setting;
        const char* lang;  // LANG for "system"
        std::string title, network;
    } cases[] = {
        {"default", "zh", nullptr, "提示", "下载“a”失败：网络连接异常，请检查网络后重试"},
        {"English", "en", nullptr, "Notice", "Downloading \"a\" failed: network error, check the network and retry"},
        {"system English", "system", "en_GB.UTF-8", "Notice",
         "Downloading \"a\" failed: network error, check the network and retry"},
        {"system Chinese", "system", "zh_CN.UTF-8", "提示", "下载“a”失败：网络连接异常，请检查网络后重试"},
        {"system C", "system", "C.UTF-8", "提示", "下载“a”失败：网络连接异常，请检查网络后重试"},
        {"a team's table over the defaults", (tmp / "team.json").string(), nullptr, "Hinweis", "„a“: kein Netz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        // LC_ALL and LC_MESSAGES outrank LANG under POSIX, so they are unset first. A null lang
        // leaves LANG as the previous case set it.
        if (c.lang) ::setenv("LANG", c.lang, 1);
        ASSERT_EQ(UpdateTexts::Choose(c.setting), "");
        EXPECT_EQ(UpdateTexts::Get("title"), c.title);
        EXPECT_EQ(FailurePromptText({FailureKind::Network, "a", "detail"}), c.network);
    }
    // Keys a team's table leaves out keep the default.
    EXPECT_EQ(ContentTrust::PromptText(TrustFailure::Expired), "服务器内容列表已过期，请稍后重试");
    UpdateTexts::Reset();
    // 200 seconds is 3 * 60 + 20.
    EXPECT_EQ(Downloader::GetDisplayTime(200), "3分20秒");
}

TEST(UpdateTexts, ABadTableIsRefusedAndTheTextsStay) {
    testing::TempDir tmp;
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"titel": "x"})", "unknown text \"titel\""},
        {R"({"file.network": "no file named"})", "must use the placeholders {0}"},
        {R"({"title": 3})", "\"title\" needs a text"},
        {R"(["title"])", "one JSON object"},
        {"{", "parse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        testing::WriteFile(tmp / "bad.json", c.json);
        std::string error = UpdateTexts::Choose((tmp / "bad.json").string());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The title survives even the case whose own "title" entry is invalid. The check expects
        // the defaults to be active when the test begins.
        EXPECT_EQ(UpdateTexts::Get("title"), "提示");
    }
    EXPECT_NE(UpdateTexts::Choose((tmp / "none.json").string()).find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace pravel
