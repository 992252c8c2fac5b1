/*
 * Prefixes each message with its level's tag and passes the joined line to the matching engine log
 * call.
 */
#include "core/Log.h"

#include "engine/Log.h"

namespace Quillan::Core {

namespace {
std::string Join(std::string_view tag, std::string_view text) {
    // No separator is added, since the tags already end with a space.
    std::string line(tag);
    line += text;
    return line;
}
}  // namespace

void Log::PrintText(std::string_view text) { virel::Debug::Log(Join(kPrintTag, text)); }
void Log::PrintWarningText(std::string_view text) { virel::Debug::LogWarning(Join(kWarningTag, text)); }
void Log::PrintErrorText(std::string_view text) { virel::Debug::LogError(Join(kErrorTag, text)); }

}  // namespace Quillan::Core
