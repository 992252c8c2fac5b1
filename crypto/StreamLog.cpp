#include "crypto/StreamLog.h"

#include <cstdio>
#include <string>
#include <utility>

namespace Quillan::Core {
namespace {

StreamErrorLog& Route() {
    static StreamErrorLog route;
    return route;
}

}  // namespace

void SetStreamErrorLog(StreamErrorLog log) { Route() = std::move(log); }

bool HasStreamErrorLog() { return static_cast<bool>(Route()); }

void LogStreamError(std::string_view text) {
    if (const auto& route = Route()) {
        route(text);
        return;
    }
    // The program log's error line as its default output writes it.
    std::string line("Error: <color=#db4259>[Quillan Error]</color> ");
    line += text;
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace Quillan::Core
