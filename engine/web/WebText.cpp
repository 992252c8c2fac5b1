#include "engine/web/WebText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace virel::web {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

namespace {

// file:// URLs are built by joining directory paths and names; escape what a
// URL parser would refuse so that paths with spaces work.
std::string EscapePath(std::string_view path, bool keepPercent) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr ||
                     (keepPercent && c == '%');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // A space, 0x20, gives the digits 2 and 0, so "%20". The unsigned type keeps bytes
            // above 0x7F from becoming negative indexes.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string NormaliseUrl(const std::string& url) {
    if (!url.empty() && url[0] == '/') return "file://" + EscapePath(url, false);
    if (url.rfind("file://", 0) == 0) return "file://" + EscapePath(std::string_view(url).substr(7), true);
    return url;
}

}  // namespace virel::web
