/*
 * Holds application-wide settings and flags in the world object and tells behaviours about quit,
 * focus and pause. ResetApplication puts the settings at their defaults, working out the data
 * directories from the environment and the executable's place. Quitting takes two steps: Quit
 * records the request and exit code, and DeliverQuit later runs the callbacks and ends the playing
 * state. Focus and pause are stored before the callbacks run, so these see the new value in the
 * world.
 */
#include "engine/Application.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "engine/Log.h"
#include "engine/World.h"

namespace fs = std::filesystem;

namespace virel {

namespace {

std::string ExecutableDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

// The first match wins: the override variable, the test directory, XDG_DATA_HOME, HOME, then a
// directory beside the executable. A variable set to an empty string counts as unset. With
// XDG_DATA_HOME=/data the result is /data/quillan.
std::string DefaultPersistentPath(bool testWorld) {
    if (const char* env = std::getenv("VIREL_PERSISTENT_DATA_PATH"); env && *env) return env;
    if (testWorld) {
        // Test worlds never touch the user's data: one directory per process,
        // removed when the process ends.
        const char* tmp = std::getenv("TMPDIR");
        // Fixed at the first test call, so later changes of TMPDIR have no effect. It is built
        // before the exit handler is registered, and exit work runs in reverse order, so the path
        // object still exists when the handler uses it.
        static const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("virel-test-" + std::to_string(::getpid()));
        static const bool cleanup = [] {
            std::atexit([] {
                std::error_code ec;
                fs::remove_all(dir, ec);
            });
            return true;
        }();
        (void)cleanup;
        return (dir / "persistent").string();
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "quillan").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "quillan").string();
    return (fs::path(ExecutableDir()) / "persistent").string();
}

}  // namespace

void Engine::ResetApplication(bool testWorld) {
    auto& w = world();
    w.persistentDataPath = DefaultPersistentPath(testWorld);
    w.streamingAssetsPath = (fs::path(ExecutableDir()) / "packaged").string();
    w.version = "0.1.0";
    w.platform = RuntimePlatform::LinuxPlayer;
    w.reachability = nullptr;
    w.quitRequested = w.quitProcessed = false;
    w.exitCode = 0;
    w.playing = true;
    w.focus = true;
    w.paused = false;
}

namespace {
// Every active and enabled behaviour, in scene and hierarchy order.
template <class F>
void ForEachActiveBehaviour(F f) {
    auto& w = world();
    // Objects are gathered first, because a callback may add or destroy objects and scenes while
    // this runs. The references keep them alive, and the activity checks are made as each one is
    // reached. An object created by a callback is not visited.
    std::vector<Ref<SceneObject>> objects;
    auto add = [&](Scene* s) {
        if (!s) return;
        for (auto& root : s->GetRootObjects())
            for (auto& o : root->Subtree(false)) objects.push_back(o);
    };
    for (auto& s : w.scenes) add(s.get());
    add(w.keepScene.get());
    for (auto& obj : objects) {
        if (obj->IsDestroyed() || !obj->activeInHierarchy()) continue;
        auto comps = obj->components();
        for (auto& c : comps)
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled()) f(*b);
    }
}
}  // namespace

void Engine::DeliverQuit() {
    auto& w = world();
    // The playing flag stays true until the callbacks have returned, so OnApplicationQuit still
    // sees isPlaying() as true.
    w.quitProcessed = true;
    ForEachActiveBehaviour([](Behaviour& b) { RunCallback(b, "OnApplicationQuit", &Behaviour::OnApplicationQuit); });
    w.playing = false;
}

std::string Application::persistentDataPath() { return world().persistentDataPath; }
void Application::setPersistentDataPath(std::string path) {
    auto& w = world();
    if (path == w.persistentDataPath) return;
    w.persistentDataPath = std::move(path);
    Engine::ResetPrefs();  // preferences live under the old directory
}
std::string Application::streamingAssetsPath() { return world().streamingAssetsPath; }
void Application::setStreamingAssetsPath(std::string path) { world().streamingAssetsPath = std::move(path); }
RuntimePlatform Application::platform() { return world().platform; }
void Application::setPlatform(RuntimePlatform p) { world().platform = p; }
std::string Application::version() { return world().version; }
void Application::setVersion(std::string v) { world().version = std::move(v); }
bool Application::isPlaying() { return world().playing; }

NetworkReachability Application::internetReachability() {
    auto& w = world();
    // Without a provider the answer is the local network; a provider that throws a std::exception
    // is logged and counts as not reachable.
    if (!w.reachability) return NetworkReachability::ReachableViaLocalAreaNetwork;
    try {
        return w.reachability();
    } catch (const std::exception& e) {
        Debug::LogException(e);
        return NetworkReachability::NotReachable;
    }
}

void Application::setReachabilityProvider(std::function<NetworkReachability()> provider) {
    world().reachability = std::move(provider);
}

void Application::Quit(int exitCode) {
    auto& w = world();
    w.quitRequested = true;
    w.exitCode = exitCode;
}

bool Application::quitRequested() { return world().quitRequested; }
int Application::exitCode() { return world().exitCode; }


void Application::SetFocus(bool focus) {
    world().focus = focus;
    ForEachActiveBehaviour([focus](Behaviour& b) {
        // Caught per behaviour, so one that throws a std::exception does not keep the change from
        // the rest.
        try {
            b.OnApplicationFocus(focus);
        } catch (const std::exception& e) {
            Debug::LogException(std::string(e.what()) + " (in OnApplicationFocus of " + Engine::Describe(b) + ")");
        }
    });
}

void Application::SetPause(bool pause) {
    world().paused = pause;
    ForEachActiveBehaviour([pause](Behaviour& b) {
        try {
            b.OnApplicationPause(pause);
        } catch (const std::exception& e) {
            Debug::LogException(std::string(e.what()) + " (in OnApplicationPause of " + Engine::Describe(b) + ")");
        }
    });
}

}  // namespace virel
