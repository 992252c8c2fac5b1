#pragma once
// Text of requests and responses: header names compared ignoring case,
// header lines trimmed, and local paths turned into file:// URLs. Internal
// to engine/web.

#include <string>
#include <string_view>

namespace virel::web {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Without the line break and surrounding blanks.
std::string Trim(std::string_view s);
// An absolute path becomes a file:// URL and a file:// URL is escaped, so
// that paths with spaces work; other URLs stay as they are.
std::string NormaliseUrl(const std::string& url);

}  // namespace virel::web
