#include "update/ContentURL.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace pravel {

namespace {

// "?" starts the query; a URL that already has one gets "&".
std::string WithParameter(const std::string& url, const std::string& parameter) {
    return url + (url.find('?') == std::string::npos ? '?' : '&') + parameter;
}

// Lower case, and anything but letters, digits, '-', '.', '_' and '~' escaped.
std::string QueryValue(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(std::tolower(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string ObjectURL(const std::string& fileURL, std::string_view hash) {
    return WithParameter(fileURL, "h=" + QueryValue(hash));
}

std::string FreshURL(const std::string& fileURL) {
    // Time alone repeats within a millisecond and across devices; the random
    // part keeps two requests apart wherever they come from.
    thread_local std::mt19937_64 random{std::random_device{}()};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    char text[64];
    std::snprintf(text, sizeof text, "t=%lld-%016llx", static_cast<long long>(ms),
                  static_cast<unsigned long long>(random()));
    return WithParameter(fileURL, text);
}

std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace pravel
