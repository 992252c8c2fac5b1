// libFuzzer target for the localization table reader: any text must read
// without a crash or sanitizer report, the cell splitter must agree with the
// regular expression that defines it, and the table must stay consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/LocalizationTable.h"
#include "tests/core/CsvOracle.h"

using namespace Quillan::Core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    LocalizationTable table = ParseLocalizationCsv(text);

    auto lines = csv::SplitLines(text);
    if (table.languages.size() != table.phrases.size()) std::abort();
    for (const auto& [language, phrases] : table.phrases)
        if (phrases.size() >= lines.size()) std::abort();

    for (std::string_view line : lines) {
        auto cells = csv::SplitCells(line);
        size_t total = cells.size() - 1;  // the commas that split
        for (auto cell : cells) {
            total += cell.size();
            if (csv::Unquote(cell).size() > cell.size()) std::abort();
        }
        if (total != line.size()) std::abort();
        // std::regex recurses per character; keep the oracle to short lines.
        if (line.size() <= 200) {
            auto expected = csvoracle::RegexSplit(std::string(line));
            if (expected.size() != cells.size()) std::abort();
            for (size_t i = 0; i < cells.size(); ++i)
                if (expected[i] != cells[i]) std::abort();
        }
    }
    return 0;
}
