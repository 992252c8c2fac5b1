#pragma once
// Application services: data directories, platform, version, reachability, quit.

#include <functional>
#include <string>

namespace virel {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer, WindowsPlayer, OSXPlayer };

class Application {
public:
    static std::string persistentDataPath();
    static void setPersistentDataPath(std::string path);
    static std::string streamingAssetsPath();  // the packaged data directory
    static void setStreamingAssetsPath(std::string path);
    static RuntimePlatform platform();
    static void setPlatform(RuntimePlatform p);
    static std::string version();
    static void setVersion(std::string v);
    static bool isPlaying();

    static NetworkReachability internetReachability();
    // Tests and the app set where reachability comes from.
    static void setReachabilityProvider(std::function<NetworkReachability()> provider);

    // Requests the main loop to end after the current frame; OnApplicationQuit runs.
    static void Quit(int exitCode = 0);
    static bool quitRequested();
    static int exitCode();

    // Focus / pause changes delivered to every behaviour.
    static void SetFocus(bool focus);
    static void SetPause(bool pause);
};

}  // namespace virel
