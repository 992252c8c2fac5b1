#pragma once
// The usage-analytics start. On Android the installed SDK starter is called;
// on other platforms nothing is started.

#include <functional>
#include <string>

namespace Quillan::Core {

class Analytics {
public:
    using Starter = std::function<void(const std::string& appKey, const std::string& channel)>;
    // The platform's SDK entry (none by default).
    static void SetStarter(Starter starter);
    // Starts the SDK when running on Android; returns whether it was started.
    static bool StartOnAndroid(const std::string& appKey, const std::string& channel);
};

}  // namespace Quillan::Core
