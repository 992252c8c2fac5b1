#pragma once
// The cell split written as the regular expression it is defined by, for
// checking the hand-written splitter (tests and the fuzzer).

#include <regex>
#include <string>
#include <vector>

namespace csvoracle {

inline std::vector<std::string> RegexSplit(const std::string& line) {
    static const std::regex comma(",(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)");
    std::vector<std::string> cells;
    auto begin = line.cbegin();
    for (std::sregex_iterator it(line.begin(), line.end(), comma), end; it != end; ++it) {
        cells.emplace_back(begin, (*it)[0].first);
        begin = (*it)[0].second;
    }
    cells.emplace_back(begin, line.cend());
    return cells;
}

}  // namespace csvoracle
