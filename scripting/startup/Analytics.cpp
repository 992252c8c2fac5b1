/*
 * Holds one process-wide starter and calls it only on Android, so SetStarter has to run before
 * StartOnAndroid.
 */
#include "scripting/startup/Analytics.h"

#include "engine/Application.h"

namespace Quillan::Core {
namespace {
Analytics::Starter g_starter;
}

void Analytics::SetStarter(Starter starter) { g_starter = std::move(starter); }

bool Analytics::StartOnAndroid(const std::string& appKey, const std::string& channel) {
    if (virel::Application::platform() != virel::RuntimePlatform::Android) return false;
    // Calling an empty std::function would throw, hence the test.
    if (g_starter) g_starter(appKey, channel);
    return true;
}

}  // namespace Quillan::Core
