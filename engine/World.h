#pragma once
// The engine's process-wide state, shared by the engine's own source files.
// Not for use outside engine/: everything here may change.

#include <any>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace virel {

// Delays arrive as float seconds; time comparisons allow for their rounding.
inline constexpr double kTimeEpsilon = 1e-5;

namespace detail {

struct RoutineRunner {
    // Innermost frame last.
    std::vector<std::coroutine_handle<>> stack;
    std::vector<RoutinePromiseBase*> promises;
    Behaviour* owner = nullptr;  // null for engine routines
    bool finished = false;
    bool running = false;        // inside a resume
    bool stopRequested = false;
    ~RoutineRunner();
    void DestroyFrames();
};

}  // namespace detail

struct Behaviour::State {
    bool awoken = false;
    bool started = false;
    bool startQueued = false;
    bool enabledNotified = false;  // OnEnable ran and OnDisable has not yet
    bool inLists = false;            // in the per-frame callback lists
    std::int64_t slots[3] = {-1, -1, -1};  // index in each list, -1 when absent
    std::vector<std::shared_ptr<detail::RoutineRunner>> routines;
    std::unordered_map<std::string, MessageHandler> messages;
};

struct SceneObject::Impl {
    bool activeSelf = true;
    Ref<Transform> transform;
    std::vector<Ref<Component>> components;
    Scene* scene = nullptr;
    bool destroying = false;
};

struct SceneData {
    std::string name;
    std::string path;
    int buildIndex = -1;
    int handle = 0;
    bool loaded = true;
    std::vector<SceneObject*> roots;
};

struct PendingDestroy {
    std::shared_ptr<Object> object;
    double dueGameTime;
    std::int64_t frame;
};

struct InvokeEntry {
    std::weak_ptr<Object> target;
    Behaviour* behaviour;
    std::string method;
    double due;
    float rate;  // > 0 repeats
    bool repeating;
    bool cancelled = false;
    std::int64_t frame;
};

struct Hook {
    int id;
    FramePhase phase;
    std::function<void()> fn;
    bool removed = false;
    void (*service)() = nullptr;  // set by Runtime::EnsureHook
};

struct PendingLoad;

struct World {
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // Releases objects, routines and calls before the lists they refer to.
    ~World();

    std::unique_ptr<Clock> clock;
    std::thread::id mainThread;

    // Time.
    double startTime = 0;
    double lastFrameTime = 0;
    double time = 0, unscaledTime = 0, deltaTime = 0, unscaledDeltaTime = 0;
    double fixedDeltaTime = 0.02, fixedAccumulator = 0, fixedTime = 0;
    double timeScale = 1, maximumDeltaTime = 1.0 / 3.0;
    double levelLoadTime = 0;
    bool inFixedStep = false;
    bool stepping = false;  // inside Runtime::Step
    std::int64_t frameCount = 0;

    // Objects: the strong references that keep live scene objects alive.
    std::unordered_map<const SceneObject*, Ref<SceneObject>> live;
    std::vector<std::shared_ptr<Object>> graveyard;  // released after the frame
    std::vector<PendingDestroy> pendingDestroys;

    // Behaviours.
    // Started, active and enabled behaviours that override the callback;
    // removal leaves a hole (null) that is compacted at the end of the frame.
    struct CallbackList {
        std::vector<Behaviour*> items;
        std::size_t holes = 0;
    };
    enum ListIndex { kUpdate = 0, kFixedUpdate = 1, kLateUpdate = 2 };
    CallbackList lists[3];
    std::vector<std::weak_ptr<Object>> pendingStarts;

    // Routines, in start order.
    std::vector<std::shared_ptr<detail::RoutineRunner>> routines;
    std::vector<std::shared_ptr<detail::RoutineRunner>> engineRoutines;  // owned by no behaviour

    std::vector<std::shared_ptr<InvokeEntry>> invokes;

    std::vector<std::shared_ptr<Hook>> hooks;
    int nextHookId = 1;
    std::vector<std::function<void()>>* resetListeners = nullptr;

    // Scenes.
    std::vector<std::unique_ptr<Scene>> scenes;       // loaded, in load order
    std::vector<std::unique_ptr<Scene>> oldScenes;    // unloaded; kept so pointers stay valid
    std::unique_ptr<Scene> keepScene;                 // objects kept across loads
    Scene* activeScene = nullptr;
    int nextSceneHandle = 1;
    std::vector<std::shared_ptr<PendingLoad>> pendingLoads;
    std::vector<std::string> packagedScenes;
    std::vector<std::string> sceneDirs;
    std::map<int, std::function<void(Scene*, LoadSceneMode)>> sceneLoaded;
    std::map<int, std::function<void(Scene*)>> sceneUnloaded;
    int nextListenerId = 1;

    // Application.
    std::string persistentDataPath, streamingAssetsPath, version;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    std::function<NetworkReachability()> reachability;
    bool quitRequested = false, quitProcessed = false;
    int exitCode = 0;
    bool playing = true;
    bool focus = true, paused = false;
};

World& world();
World* worldIfAny();  // null before the first use and during shutdown

// Engine internals shared across the engine's source files.
struct Engine {
    static void Activate(SceneObject& root);    // callbacks for objects newly active in hierarchy
    static void Deactivate(SceneObject& root);  // callbacks for objects no longer active in hierarchy
    static void BehaviourBecameActive(Behaviour& b);    // Awake / OnEnable / Start queue as due
    static void BehaviourBecameInactive(Behaviour& b);  // OnDisable, routines stop
    static void AwakeIfDue(Behaviour& b);
    static void DestroyNow(const std::shared_ptr<Object>& obj);
    static bool RunCallback(Behaviour& b, const char* what, void (Behaviour::*fn)());
    static void AttachRoot(SceneObject& obj, Scene* scene);  // append to the scene's roots
    static void DetachRoot(SceneObject& obj);
    static void SetSceneRecursive(SceneObject& obj, Scene* scene);
    static void StepRoutines(bool endOfFrame);
    static void StepInvokes();
    static void ProcessPendingLoads();
    static void ResetScenes();
    static void ResetPrefs();
    static void ResetApplication(bool testWorld);
    static void DeliverQuit();
    static SceneData& Data(Scene& scene) { return *scene.data_; }
    static const SceneData& Data(const Scene& scene) { return *scene.data_; }
    static Scene* CreateScene(std::string name, std::string path, int buildIndex);
    static Scene* EnsureActiveScene();
    static std::string Describe(const Object& obj);
    static Behaviour::State& StateOf(Behaviour& b);
    static Ref<SceneObject> NewObject(std::string name, Ref<Transform> t) {
        return SceneObject::CreateWith(std::move(name), std::move(t));
    }
    static SceneObject::Impl& ImplOf(const SceneObject& o) { return *o.impl_; }
    static void SetDestroyed(Object& o) { o.destroyed_ = true; o.destroyPending_ = false; }
    static void SetDestroyPending(Object& o) { o.destroyPending_ = true; }
    static void CallDoDestroy(Object& o) { o.DoDestroy(); }
    static void StopRoutinesOf(Behaviour& b);
    static void JoinCallbackLists(Behaviour& b);
    static void LeaveCallbackLists(Behaviour& b);
    static Ref<Component> CloneComponent(const Component& source);
    static void Remap(Component& c, const CloneMap& map) { c.RemapReferences(map); }
    static void InheritFactory(Component& c, Ref<Component> (*factory)(), const std::string& name) {
        c.factory_ = factory;
        if (!name.empty()) c.registeredName_ = InternTypeName(name);
    }
    static const std::string* InternTypeName(std::string_view name);
    static const std::string& RegisteredName(const Component& c);
    static void SetOwner(Component& c, const Ref<SceneObject>& owner) {
        c.ownerRaw_ = owner.get();
    }
    static void ClearOwner(Component& c) { c.ownerRaw_ = nullptr; }
    static SceneObject* OwnerRaw(const Component& c) { return c.ownerRaw_; }
    static std::vector<Transform*>& Children(Transform& t) { return t.children_; }
    static void SetParentRaw(Transform& t, Transform* p) { t.parent_ = p; }
};

}  // namespace virel
