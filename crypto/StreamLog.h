#pragma once
// Where the streams report the misuse they survive (a call after Dispose, a
// length change a fixed buffer cannot take, a failed decrypting read): one
// error line each. The script start-up routes the lines to the program log;
// until a route is set they go to standard error in the same form the
// program log's default output gives them. Main thread.

#include <functional>
#include <string_view>

namespace Quillan::Core {

using StreamErrorLog = std::function<void(std::string_view text)>;
// Sets the route (nullptr: back to standard error).
void SetStreamErrorLog(StreamErrorLog log);
void LogStreamError(std::string_view text);
// Whether a route is set.
bool HasStreamErrorLog();

}  // namespace Quillan::Core
