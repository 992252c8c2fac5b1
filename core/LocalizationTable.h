#pragma once
// The phrase table read from "Localization.csv": line 0 is the header (cell 0
// a caption, cells 1.. language keys, lower-cased); every later line is a
// phrase key followed by its phrase in each language.
//
// Cells are split at each comma followed, up to the end of the line, by an
// even number of double quotes (so commas inside quoted cells stay), and
// unquoted: enclosing quotes dropped, "" turned into ". Lines end with CR, LF
// or CR LF.
//
// A malformed table is read without failing: a line with fewer cells than the
// header keeps the phrases it has (the languages it lacks have none for its
// key), a key given twice keeps its first phrase, a language column given
// twice keeps the first; each such problem is reported with its line number
// (1 = the header). Empty cells at the end of the header (a trailing comma)
// are no languages. Empty lines carry nothing and are skipped.
// This file depends on nothing else in the program (the fuzzer builds it alone).

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Quillan::Core {

using PhraseMap = std::unordered_map<std::string, std::string>;

struct LocalizationTable {
    std::vector<std::string> languages;         // column order
    std::map<std::string, PhraseMap> phrases;   // language key -> phrase key -> phrase
    std::vector<std::string> problems;          // one text per problem, naming its line

    const PhraseMap* Find(std::string_view language) const;
};

namespace csv {
// All lines, empty ones included, in order.
std::vector<std::string_view> SplitLines(std::string_view text);
// The cells of one line (at least one, possibly empty).
std::vector<std::string_view> SplitCells(std::string_view line);
// Without spaces and tabs at either end.
std::string_view Trim(std::string_view text);
// Drops enclosing quotes and turns each pair of quotes into one.
std::string Unquote(std::string_view cell);
// ASCII letters lower-cased; other bytes (UTF-8) unchanged.
std::string Lower(std::string_view text);
}  // namespace csv

// `name` labels the problems ("Localization.csv line 3: ...").
LocalizationTable ParseLocalizationCsv(std::string_view text, std::string_view name = "Localization.csv");

}  // namespace Quillan::Core
