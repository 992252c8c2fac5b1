/*
 * Reads phrase-table text into one map per language and answers lookups by language.
 * ParseLocalizationCsv cuts the text into lines, takes the languages from the first, then sends
 * each later cell to the map of its column. The pieces it works on are views into the caller's
 * text, while the finished table holds its own strings. Problems are gathered as messages in the
 * table, so parsing carries on past them.
 */
#include "core/LocalizationTable.h"

namespace Quillan::Core {

// The match is exact: the parser stores "en", so asking for "EN" gives null. The pointer leads
// into this table and must not outlive it.
const PhraseMap* LocalizationTable::Find(std::string_view language) const {
    auto it = phrases.find(std::string(language));
    return it == phrases.end() ? nullptr : &it->second;
}

namespace csv {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one break; without this skip it would yield an extra empty line and shift every
        // later line number.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The rest after the last break is added even when empty, so empty text still gives one line
    // and the parser may read lines[0].
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> SplitCells(std::string_view line) {
    // Counting the quotes first lets one pass know how many lie ahead. In k,"a,b",c the first
    // comma has 2 ahead and splits, the second has 1 and stays, the third has 0 and splits.
    size_t quotesLeft = 0;
    for (char c : line) quotesLeft += c == '"';
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            --quotesLeft;
        } else if (line[i] == ',' && quotesLeft % 2 == 0) {
            cells.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    cells.push_back(line.substr(start));
    return cells;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // With nothing but blanks, first is npos and the substr below would throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Unquote(std::string_view cell) {
    // The size check keeps a lone quote from serving as both opening and closing quote. A cell
    // "say ""hi""" becomes say "hi".
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
    std::string out;
    out.reserve(cell.size());
    for (size_t i = 0; i < cell.size(); ++i) {
        out += cell[i];
        if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"') ++i;
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace csv

namespace {

// Why a table has no languages, from the shape of its header.
std::string NoLanguages(std::string_view name, std::string_view header, bool empty) {
    if (empty) return std::string(name) + " is empty: no header, no languages";
    std::string head(header.substr(0, 60));
    for (char& c : head)
        if (c == '\t') c = ' ';
    const char* shape = nullptr;
    // Separators are guessed only when the header has no comma at all; otherwise the message
    // explains the expected layout.
    if (header.find(',') == std::string_view::npos) {
        if (header.find('\t') != std::string_view::npos) shape = "its cells are separated by tabs";
        else if (header.find(';') != std::string_view::npos) shape = "its cells are separated by semicolons";
    }
    std::string text = std::string(name) + " line 1: no languages in the header \"" + head + "\"";
    text += shape ? std::string(": ") + shape + ", the table needs commas"
                  : ": the caption comes first, then one language key per column, separated by commas";
    return text;
}

}  // namespace

LocalizationTable ParseLocalizationCsv(std::string_view text, std::string_view name) {
    LocalizationTable table;
    std::vector<std::string_view> lines = csv::SplitLines(text);
    auto problem = [&](size_t index, const std::string& what) {
        table.problems.push_back(std::string(name) + " line " + std::to_string(index + 1) + ": " + what);
    };

    std::vector<std::string_view> header = csv::SplitCells(lines[0]);
    // Language keys are written by hand: " en" is en.
    auto languageOf = [](std::string_view cell) { return csv::Lower(csv::Trim(csv::Unquote(csv::Trim(cell)))); };
    // Spreadsheet exports end the header with empty cells (a trailing comma):
    // they are no languages.
    while (header.size() > 1 && languageOf(header.back()).empty()) header.pop_back();
    // Indexed like the cells of a line. The pointers stay valid while languages are added because
    // std::map does not move its elements.
    std::vector<PhraseMap*> columns(header.size(), nullptr);  // null: column not used
    for (size_t i = 1; i < header.size(); ++i) {
        std::string language = languageOf(header[i]);
        if (table.phrases.count(language)) {
            problem(0, "language \"" + language + "\" is given again in column " + std::to_string(i + 1) +
                           "; the first column is kept");
            // The column's pointer stays null, so its cells are passed over without shifting the
            // others. With key,en,EN the third column is the one reported.
            continue;
        }
        table.languages.push_back(language);
        columns[i] = &table.phrases[language];
    }

    std::unordered_map<std::string, size_t> firstLine;
    for (size_t r = 1; r < lines.size(); ++r) {
        if (lines[r].empty()) continue;
        std::vector<std::string_view> cells = csv::SplitCells(lines[r]);
        if (cells.size() < header.size())
            problem(r, std::to_string(cells.size()) + " cells where the header has " +
                           std::to_string(header.size()) + "; the languages it lacks have no phrase for it");
        // Unlike language keys, phrase keys are neither trimmed nor lower-cased, so " ok" and "ok"
        // are two keys.
        std::string key = csv::Unquote(cells[0]);
        auto [it, added] = firstLine.emplace(key, r);
        if (!added) {
            problem(r, "key \"" + key + "\" is given again (first on line " + std::to_string(it->second + 1) +
                           "); the first is kept");
            // The whole repeated line is dropped, even phrases for languages that the first line
            // lacked.
            continue;
        }
        // Cells beyond the header are ignored. An empty cell is stored as an empty phrase, whereas
        // a missing one leaves no entry.
        for (size_t i = 1; i < header.size() && i < cells.size(); ++i)
            if (columns[i]) columns[i]->emplace(key, csv::Unquote(cells[i]));
    }
    if (table.languages.empty()) table.problems.push_back(NoLanguages(name, lines[0], text.empty()));
    return table;
}

}  // namespace Quillan::Core
