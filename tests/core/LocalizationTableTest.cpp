/*
 * Checks the localization CSV reader from its smallest steps up to the whole table. Text is cut
 * into lines, lines into cells, and cells are unquoted; ParseLocalizationCsv then yields the
 * languages, a phrase map for each and a list of problems. The splitter is also compared with the
 * regular expression in CsvOracle.h. Malformed input is expected to show up in the problems while
 * the usable phrases stay in the table, so many tests check both sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LocalizationTable.h"
#include "tests/core/CsvOracle.h"

using namespace Quillan::Core;

namespace {

// Copies the cells into strings, so that they compare directly with the expected lists and with
// the oracle's result.
std::vector<std::string> Cells(std::string_view line) {
    std::vector<std::string> out;
    for (auto c : csv::SplitCells(line)) out.emplace_back(c);
    return out;
}

// A comma splits when an even number of quotes follows it on the line. In a,"unbalanced,b one
// quote follows the first comma, so it stays in the cell; none follows the second, so it splits.
TEST(LocalizationCsv, SplitCellsFollowsTheQuoteParityRule) {
    struct Case {
        std::string line;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"key,\"one, two\",x", {"key", "\"one, two\"", "x"}},
        {"k,\"say \"\"hi\"\", ok\",y", {"k", "\"say \"\"hi\"\", ok\"", "y"}},
        {"a,\"unbalanced,b", {"a,\"unbalanced", "b"}},  // odd quotes after the first comma
        {"\"\",\"\"", {"\"\"", "\"\""}},
        {"中文,\"逗号，和,英文\",末", {"中文", "\"逗号，和,英文\"", "末"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cells(c.line), c.cells) << c.line;
        // The oracle runs on the same rows, so a wrong expectation in the table cannot pass just
        // because the splitter shares the mistake.
        EXPECT_EQ(Cells(c.line), csvoracle::RegexSplit(c.line)) << c.line;
    }
}

TEST(LocalizationCsv, Unquote) {
    struct Case {
        std::string cell, text;
    };
    // The outer quotes go only as a pair, so a lone quote stays. Doubled quotes become one even in
    // a cell without outer quotes: x""y gives x"y. Four quotes lose the outer two, and the
    // remaining two become one.
    const Case cases[] = {{"", ""},          {"plain", "plain"},        {"\"quoted\"", "quoted"},
                          {"\"\"", ""},      {"\"", "\""},              {"\"a \"\"b\"\" c\"", "a \"b\" c"},
                          {"x\"\"y", "x\"y"}, {"\"\"\"\"", "\""},        {"\"one, two\"", "one, two"}};
    for (const auto& c : cases) EXPECT_EQ(csv::Unquote(c.cell), c.text) << c.cell;
}

TEST(LocalizationCsv, SplitLinesOnEveryLineEnd) {
    // "\r\n" is one line end, or an empty line would follow "a". The empty line between "d" and
    // "e" is kept.
    auto lines = csv::SplitLines("a\r\nb\rc\nd\n\ne");
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
              (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
    // Empty text is still one empty line, and a final line break leaves an empty line after it.
    EXPECT_EQ(csv::SplitLines("").size(), 1u);
    EXPECT_EQ(csv::SplitLines("x\n").size(), 2u);
}

TEST(LocalizationCsv, ReadsLanguagesAndPhrases) {
    auto t = ParseLocalizationCsv(
        "Key,ZH-CN,\"en-US\"\r\n"
        "hello,你好,Hello\r\n"
        "comma,逗号,\"one, two\"\r\n"
        "quote,引号,\"say \"\"hi\"\"\"\r\n"
        "empty,,\r\n");
    // The message is evaluated only when the check fails, so problems[0] is not read from an empty
    // list.
    EXPECT_TRUE(t.problems.empty()) << t.problems[0];
    EXPECT_EQ(t.languages, (std::vector<std::string>{"zh-cn", "en-us"}));
    const PhraseMap* en = t.Find("en-us");
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(en->at("hello"), "Hello");
    EXPECT_EQ(en->at("comma"), "one, two");
    EXPECT_EQ(en->at("quote"), "say \"hi\"");
    // An empty cell is an empty phrase, not a missing one: at would throw if the key were absent,
    // and the size of 4 below counts it.
    EXPECT_EQ(en->at("empty"), "");
    EXPECT_EQ(t.Find("zh-cn")->at("hello"), "你好");
    EXPECT_EQ(t.Find("zh-cn")->size(), 4u);
}

TEST(LocalizationCsv, MalformedLinesAreReportedAndTheRestKept) {
    auto t = ParseLocalizationCsv(
        "key,zh-cn,en-us\n"
        "a,甲,A\n"
        "short,only\n"
        "a,乙,B\n"
        "b,丙,C,extra\n"
        "\n");
    // Fatal, because the next checks index both entries.
    ASSERT_EQ(t.problems.size(), 2u);
    EXPECT_EQ(t.problems[0],
              "Localization.csv line 3: 2 cells where the header has 3; the languages it lacks have no phrase for it");
    EXPECT_EQ(t.problems[1], "Localization.csv line 4: key \"a\" is given again (first on line 2); the first is kept");
    EXPECT_EQ(t.Find("en-us")->at("a"), "A");
    EXPECT_EQ(t.Find("en-us")->at("b"), "C");
    // The short line keeps the column it has and lacks only the missing one.
    EXPECT_EQ(t.Find("zh-cn")->at("short"), "only");
    EXPECT_EQ(t.Find("en-us")->count("short"), 0u);
}

// Spreadsheet exports: a trailing comma on the header (and on the lines)
// adds no language and takes nothing away.
TEST(LocalizationCsv, TrailingEmptyHeaderCellsAreNoLanguages) {
    // In the second text the header has five cells, the last one a quoted empty string, while its
    // first row has three. No problem is expected, so rows are not measured against the trailing
    // empty header cells.
    for (const char* text : {"key,zh-cn,en-us,\nhi,你好,Hello,\nbye,再见,Bye\n",
                             "key,zh-cn,en-us,,\"\"\r\nhi,你好,Hello\r\nbye,再见,Bye,,\r\n"}) {
        SCOPED_TRACE(text);
        auto t = ParseLocalizationCsv(text);
        EXPECT_EQ(t.languages, (std::vector<std::string>{"zh-cn", "en-us"}));
        EXPECT_TRUE(t.problems.empty()) << t.problems[0];
        EXPECT_EQ(t.Find("en-us")->at("hi"), "Hello");
        EXPECT_EQ(t.Find("zh-cn")->at("bye"), "再见");
    }
}

// A table without languages says what shape it found instead of serving
// nothing without a word.
TEST(LocalizationCsv, ATableWithoutLanguagesSaysWhy) {
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "Localization.csv is empty: no header, no languages"},
        {"key\tzh-cn\ten-us\nhi\t你好\tHello\n",
         "Localization.csv line 1: no languages in the header \"key zh-cn en-us\": its cells are separated by tabs, "
         "the table needs commas"},
        {"key;zh-cn;en-us\nhi;你好;Hello\n",
         "Localization.csv line 1: no languages in the header \"key;zh-cn;en-us\": its cells are separated by "
         "semicolons, the table needs commas"},
        {"caption only\nx\n",
         "Localization.csv line 1: no languages in the header \"caption only\": the caption comes first, then one "
         "language key per column, separated by commas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = ParseLocalizationCsv(c.text);
        EXPECT_TRUE(t.languages.empty());
        // Comparing the whole list also shows that the rows under a bad header add no problems of
        // their own.
        EXPECT_EQ(t.problems, std::vector<std::string>{c.problem});
    }
}

TEST(LocalizationCsv, HeaderCellsAreTrimmed) {
    // White space goes both outside and inside the quotes: the last header cell has a space after
    // its opening quote and a tab after its closing one, and still reads as en-us.
    auto t = ParseLocalizationCsv("key, zh-cn ,\" EN-us\"\t\nhi,你好,Hello\n");
    EXPECT_EQ(t.languages, (std::vector<std::string>{"zh-cn", "en-us"}));
    EXPECT_TRUE(t.problems.empty());
    EXPECT_EQ(t.Find("en-us")->at("hi"), "Hello");
}

TEST(LocalizationCsv, DegenerateTables) {
    EXPECT_TRUE(ParseLocalizationCsv("").languages.empty());
    EXPECT_TRUE(ParseLocalizationCsv("caption only\nx\n").languages.empty());
    // Names are compared after lower-casing, so EN repeats en. The first column wins, which gives
    // x the phrase 1 and not 2, and the repeat is reported against the header line.
    auto dup = ParseLocalizationCsv("k,en,EN\nx,1,2\n");
    EXPECT_EQ(dup.languages, std::vector<std::string>{"en"});
    EXPECT_EQ(dup.Find("en")->at("x"), "1");
    ASSERT_EQ(dup.problems.size(), 1u);
    EXPECT_NE(dup.problems[0].find("line 1"), std::string::npos);
}

}  // namespace
