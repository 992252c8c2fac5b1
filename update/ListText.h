#pragma once
// Reading the text lists that travel beside "ver" ("ver.sig", "ver.routes",
// "ver.tags"): numbered lines that each end with a line feed, words split by
// one space, and plain non-negative numbers.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace pravel {

// A non-negative decimal of at most 19 digits, nothing before or after it.
inline bool ParseInt64(std::string_view text, std::int64_t& out) {
    if (text.empty() || text.size() > 19 || text[0] == '+' || text[0] == '-') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits off the first word of `rest` (up to one space).
inline std::string_view Word(std::string_view& rest) {
    std::size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return word;
}

// The lines of one list's text; a failure names the list and the line.
template <class Error>
class LineReader {
public:
    LineReader(std::string_view text, const char* filename) : _text(text), _filename(filename) {}
    bool AtEnd() const { return _pos >= _text.size(); }
    std::size_t position() const { return _pos; }
    std::string_view Next() {
        ++_number;
        std::size_t end = _text.find('\n', _pos);
        if (end == std::string_view::npos) Fail("the last line does not end with a line feed");
        std::string_view line = _text.substr(_pos, end - _pos);
        _pos = end + 1;
        return line;
    }
    // The next line into `line`; false at the end of the text.
    bool Next(std::string_view& line) {
        if (AtEnd()) return false;
        line = Next();
        return true;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw Error(std::string(_filename) + ": line " + std::to_string(_number) + ": " + what);
    }

private:
    std::string_view _text;
    const char* _filename;
    std::size_t _pos = 0;
    int _number = 0;
};

}  // namespace pravel
