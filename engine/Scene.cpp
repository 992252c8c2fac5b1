/*
 * Turns JSON text into live scene objects and keeps the world's list of loaded scenes. A load
 * resolves a name or index to a path, reads and parses the file, unloads the current scenes in
 * Single mode, builds the new objects and then tells the listeners. Async requests wait in a queue
 * that ProcessPendingLoads drains through the same synchronous functions. Prefabs keep their
 * parsed document and share the object builder with scenes, which holds roots inactive until their
 * subtrees are complete.
 */
#include "engine/Scene.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/SceneReader.h"
#include "engine/World.h"

namespace fs = std::filesystem;

namespace virel {

// Holds the parsed document, not built objects. The source string names the prefab's origin in
// format errors.
struct PrefabData {
    nlohmann::json doc;
    std::string source;
};

class SceneOperation : public AsyncOperation {
public:
    // The state is set before the callback runs, so `completed` already sees a finished operation.
    // An empty error means success.
    void Finish(std::string error) {
        error_ = std::move(error);
        progress_ = 1;
        done_ = true;
        if (completed) {
            try {
                completed(*this);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }
    void SetProgress(float p) { progress_ = p; }
};

// One record serves three kinds of request: `unload` uses `scene`, `byIndex` uses `buildIndex`,
// and otherwise `nameOrPath` is resolved. The unload flag is tested first.
struct PendingLoad {
    std::shared_ptr<SceneOperation> op;
    bool unload = false;
    Scene* scene = nullptr;  // for unloads
    std::string nameOrPath;
    int buildIndex = -1;
    bool byIndex = false;
    LoadSceneMode mode = LoadSceneMode::Single;
};

// Scene.

Scene::Scene() : data_(std::make_unique<SceneData>()) {}
Scene::~Scene() = default;
const std::string& Scene::name() const { return data_->name; }
const std::string& Scene::path() const { return data_->path; }
int Scene::buildIndex() const { return data_->buildIndex; }
int Scene::handle() const { return data_->handle; }
bool Scene::isLoaded() const { return data_->loaded; }
size_t Scene::rootCount() const { return data_->roots.size(); }

// Returns a separate list of owning references, so a caller can destroy the objects while walking
// it. Empty slots and destroyed roots are left out.
std::vector<Ref<SceneObject>> Scene::GetRootObjects() const {
    std::vector<Ref<SceneObject>> out;
    for (SceneObject* o : data_->roots)
        if (o && !o->IsDestroyed()) out.push_back(o->self());
    return out;
}

// The world owns the scene and the returned pointer is only a view of it. Making it active and
// telling listeners is left to the caller.
Scene* Engine::CreateScene(std::string name, std::string path, int buildIndex) {
    auto& w = world();
    auto s = std::make_unique<Scene>();
    auto& d = Data(*s);
    d.name = std::move(name);
    d.path = std::move(path);
    d.buildIndex = buildIndex;
    d.handle = w.nextSceneHandle++;
    Scene* raw = s.get();
    w.scenes.push_back(std::move(s));
    return raw;
}

// Falls back to the first loaded scene, then to a new empty one. Index -1 marks a scene that isn't
// in the packaged list.
Scene* Engine::EnsureActiveScene() {
    auto& w = world();
    if (!w.activeScene) {
        if (!w.scenes.empty()) w.activeScene = w.scenes.front().get();
        else w.activeScene = CreateScene("Untitled", "", -1);
    }
    return w.activeScene;
}

namespace {

std::string SceneNameOf(const std::string& path) {
    std::string file = fs::path(path).filename().string();
    // The longer endings come first: "maps/Main.scene.json" gives "Main", while testing ".json"
    // first would leave "Main.scene". A file named just ".json" keeps its name because the size
    // test is strict.
    for (const char* ext : {".scene.json", ".prefab.json", ".json"}) {
        std::string e = ext;
        if (file.size() > e.size() && file.compare(file.size() - e.size(), e.size(), e) == 0)
            return file.substr(0, file.size() - e.size());
    }
    return file;
}

void DestroySceneObjects(Scene& scene) {
    auto roots = scene.GetRootObjects();
    for (auto& r : roots) Engine::DestroyNow(r);
}

void NotifyUnloaded(Scene* s) {
    // Walks a copy, so a listener may add or remove listeners. One removed during the walk is
    // still called this time.
    auto listeners = world().sceneUnloaded;
    for (auto& [id, fn] : listeners) {
        try {
            fn(s);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void NotifyLoaded(Scene* s, LoadSceneMode mode) {
    auto listeners = world().sceneLoaded;
    for (auto& [id, fn] : listeners) {
        try {
            fn(s, mode);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

// Moves the scene to `oldScenes` instead of freeing it, so pointers held by callers and queued
// unloads stay valid and report it as not loaded. Those scenes are freed by ResetScenes or with
// the world. If it was active, the first remaining scene takes over.
void RetireScene(Scene* s) {
    auto& w = world();
    auto it = std::find_if(w.scenes.begin(), w.scenes.end(), [s](auto& p) { return p.get() == s; });
    if (it == w.scenes.end()) return;
    Engine::Data(*s).loaded = false;
    w.oldScenes.push_back(std::move(*it));
    w.scenes.erase(it);
    if (w.activeScene == s) w.activeScene = w.scenes.empty() ? nullptr : w.scenes.front().get();
}

// The objects go while the scene is still listed, so their callbacks can still find it. Listeners
// then receive a scene that is already marked unloaded.
void UnloadNow(Scene* s) {
    DestroySceneObjects(*s);
    RetireScene(s);
    NotifyUnloaded(s);
}

// Builds objects from a spec, detached from callbacks: the roots are made
// inactive while their subtrees fill, then take their own active flag.
SceneObject* Build(ObjectSpec& spec, Scene* scene, Transform* parent, bool suppress) {
    auto obj = Engine::NewObject(spec.name, spec.transform);
    auto& impl = Engine::ImplOf(*obj);
    if (parent) {
        impl.activeSelf = spec.active;
        obj->transform().SetParent(parent, false);
    } else {
        // With `suppress` the root starts inactive whatever its spec says, and the caller must
        // activate it later.
        impl.activeSelf = suppress ? false : spec.active;
        // An additive load may target a scene other than the active one, so a root that was
        // created elsewhere is moved across.
        if (obj->scene() != scene) {
            Engine::DetachRoot(*obj);
            Engine::SetSceneRecursive(*obj, scene);
            Engine::AttachRoot(*obj, scene);
        }
    }
    for (auto& [comp, enabled] : spec.components) {
        // The enabled flag is set before the component is attached, so a disabled behaviour is
        // never attached as enabled.
        if (auto* b = dynamic_cast<Behaviour*>(comp.get())) b->setEnabled(enabled);
        obj->AddComponent(comp);
    }
    // Children keep their own active flags, since the inactive root above already holds the whole
    // subtree back.
    for (auto& child : spec.children) Build(child, scene, &obj->transform(), false);
    return obj.get();
}

// Two passes: every root is built before the first is activated, so callbacks of the first can
// find the last. An activation may destroy a later root, hence the second check.
void BuildRoots(std::vector<ObjectSpec>& specs, Scene* scene) {
    std::vector<std::pair<Ref<SceneObject>, bool>> roots;
    for (auto& spec : specs) roots.emplace_back(Build(spec, scene, nullptr, true)->self(), spec.active);
    for (auto& [root, active] : roots)
        if (active && !root->IsDestroyed()) root->SetActive(true);
}

// Tells an unreadable file (no value) from an empty one (an empty string), which then goes on to
// the parser.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Loads parsed text as a scene; null (with one engine error) on bad input.
Scene* LoadText(const std::string& name, const std::string& path, int buildIndex, std::string_view text,
                LoadSceneMode mode, std::string* error) {
    // Parsing finishes before the world is touched, so bad text leaves the loaded scenes as they
    // were.
    SceneSpec spec;
    try {
        auto doc = ParseSceneJson(text, path.empty() ? name : path);
        spec = ReadScene(doc, path.empty() ? name : path);
    } catch (const SceneFormatError& e) {
        std::string msg = "Scene '" + name + "' couldn't be loaded: " + e.what();
        Debug::LogError(msg);
        if (error) *error = msg;
        return nullptr;
    }
    auto& w = world();
    if (mode == LoadSceneMode::Single) {
        // Works from a copy of the pointers because UnloadNow removes entries from `w.scenes`.
        auto old = std::vector<Scene*>();
        for (auto& s : w.scenes) old.push_back(s.get());
        for (Scene* s : old) UnloadNow(s);
    }
    Scene* scene = Engine::CreateScene(name, path, buildIndex);
    // Set before the objects are built, so callbacks that ask for the active scene during a Single
    // load get the new one.
    if (mode == LoadSceneMode::Single || !w.activeScene) w.activeScene = scene;
    if (mode == LoadSceneMode::Single) w.levelLoadTime = w.time;
    BuildRoots(spec.objects, scene);
    NotifyLoaded(scene, mode);
    return scene;
}

struct Resolved {
    std::string path;
    int buildIndex = -1;
};

// Tries the packaged list first, by exact path or short name, then a file at the given path, then
// the search directories in the order they were added. The first match wins, so of two packaged
// scenes with one short name the later needs its full path.
std::optional<Resolved> Resolve(std::string_view nameOrPath) {
    auto& w = world();
    std::string s(nameOrPath);
    for (size_t i = 0; i < w.packagedScenes.size(); ++i) {
        const auto& p = w.packagedScenes[i];
        if (p == s || SceneNameOf(p) == s) return Resolved{p, static_cast<int>(i)};
    }
    std::error_code ec;
    // Compares files and not spellings, so "./maps/A.json" still gets the index of a packaged
    // "maps/A.json". A packaged file that doesn't exist simply fails to match.
    auto indexOf = [&](const std::string& path) {
        for (size_t i = 0; i < w.packagedScenes.size(); ++i)
            if (fs::equivalent(w.packagedScenes[i], path, ec)) return static_cast<int>(i);
        return -1;
    };
    if (fs::is_regular_file(s, ec)) return Resolved{s, indexOf(s)};
    for (const auto& dir : w.sceneDirs)
        for (const char* ext : {".scene.json", ".json", ""}) {
            // The empty ending comes last and serves names that already carry their extension.
            std::string p = (fs::path(dir) / (s + ext)).string();
            if (fs::is_regular_file(p, ec)) return Resolved{p, indexOf(p)};
        }
    return std::nullopt;
}

// A failure is logged once here or in LoadText, and `error` receives the same message when it
// isn't null.
Scene* LoadPath(const Resolved& r, LoadSceneMode mode, std::string* error) {
    auto text = ReadFile(r.path);
    if (!text) {
        std::string msg = "Scene '" + r.path + "' couldn't be loaded: the file cannot be read";
        Debug::LogError(msg);
        if (error) *error = msg;
        return nullptr;
    }
    return LoadText(SceneNameOf(r.path), r.path, r.buildIndex, *text, mode, error);
}

Scene* LoadByName(std::string_view nameOrPath, LoadSceneMode mode, std::string* error) {
    auto r = Resolve(nameOrPath);
    if (!r) {
        std::string msg = "Scene '" + std::string(nameOrPath) +
                          "' couldn't be loaded: it is not in the packaged scene list or a scene directory";
        Debug::LogError(msg);
        if (error) *error = msg;
        return nullptr;
    }
    return LoadPath(*r, mode, error);
}

Scene* LoadByIndex(int buildIndex, LoadSceneMode mode, std::string* error) {
    auto& w = world();
    if (buildIndex < 0 || buildIndex >= static_cast<int>(w.packagedScenes.size())) {
        std::string msg = "Scene with build index " + std::to_string(buildIndex) +
                          " couldn't be loaded: the packaged scene list has " +
                          std::to_string(w.packagedScenes.size()) + " scenes";
        Debug::LogError(msg);
        if (error) *error = msg;
        return nullptr;
    }
    return LoadPath({w.packagedScenes[static_cast<size_t>(buildIndex)], buildIndex}, mode, error);
}

// The operation is shared between the caller and the queue, so the load still runs if the caller
// drops it.
std::shared_ptr<AsyncOperation> Queue(PendingLoad load) {
    load.op = std::make_shared<SceneOperation>();
    auto op = load.op;
    world().pendingLoads.push_back(std::make_shared<PendingLoad>(std::move(load)));
    return op;
}

}  // namespace

void Engine::ProcessPendingLoads() {
    auto& w = world();
    if (w.pendingLoads.empty()) return;
    // The queue is emptied first, so loads requested by callbacks during this pass wait for the
    // next one.
    auto pending = std::move(w.pendingLoads);
    w.pendingLoads.clear();
    bool blocked = false;  // loads finish in order; a held activation holds the later ones
    for (auto& p : pending) {
        if (blocked || !p->op->allowSceneActivation) {
            // If A is ready, B is held and C is ready, A finishes while B and C both report 0.9
            // and return to the queue.
            p->op->SetProgress(0.9f);
            blocked = true;
            w.pendingLoads.push_back(p);
            continue;
        }
        std::string error;
        if (p->unload) {
            // UnloadScene logs the exact reason; the operation carries just this general text.
            if (!SceneManager::UnloadScene(p->scene)) error = "the scene couldn't be unloaded";
        } else if (p->byIndex) {
            if (!LoadByIndex(p->buildIndex, p->mode, &error) && error.empty()) error = "load failed";
        } else {
            if (!LoadByName(p->nameOrPath, p->mode, &error) && error.empty()) error = "load failed";
        }
        p->op->Finish(std::move(error));
    }
}

// Destroys the objects of every scene first, while all scenes still exist for their callbacks, and
// frees the scenes afterwards. Unlike a Single load it also empties `keepScene`, and it calls no
// unload listeners. Scene pointers from before are invalid after this.
void Engine::ResetScenes() {
    auto& w = world();
    auto scenes = std::vector<Scene*>();
    for (auto& s : w.scenes) scenes.push_back(s.get());
    for (Scene* s : scenes) DestroySceneObjects(*s);
    if (w.keepScene) DestroySceneObjects(*w.keepScene);
    w.scenes.clear();
    w.oldScenes.clear();
    w.keepScene.reset();
    w.activeScene = nullptr;
}

// SceneManager.

void SceneManager::SetPackagedScenes(std::vector<std::string> scenePaths) {
    // A path's position in this list is its build index, so a new order changes what an index
    // loads. Scenes already loaded keep the index they had.
    world().packagedScenes = std::move(scenePaths);
}

void SceneManager::AddSceneSearchDirectory(std::string dir) { world().sceneDirs.push_back(std::move(dir)); }

Scene* SceneManager::LoadScene(std::string_view nameOrPath, LoadSceneMode mode) {
    return LoadByName(nameOrPath, mode, nullptr);
}

Scene* SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) { return LoadByIndex(buildIndex, mode, nullptr); }

Scene* SceneManager::LoadSceneFromText(std::string_view name, std::string_view json, LoadSceneMode mode) {
    return LoadText(std::string(name), "", -1, json, mode, nullptr);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view nameOrPath, LoadSceneMode mode) {
    PendingLoad p;
    p.nameOrPath = std::string(nameOrPath);
    p.mode = mode;
    return Queue(std::move(p));
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    PendingLoad p;
    p.byIndex = true;
    p.buildIndex = buildIndex;
    p.mode = mode;
    return Queue(std::move(p));
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
    PendingLoad p;
    p.unload = true;
    p.scene = scene;
    return Queue(std::move(p));
}

// Refuses to unload the last scene, so an active one remains. A Single load calls UnloadNow
// directly and isn't bound by this. A scene outside the list, such as the one that persists across
// loads, is refused too.
bool SceneManager::UnloadScene(Scene* scene) {
    auto& w = world();
    if (!scene || !scene->isLoaded()) {
        Debug::LogError("UnloadScene: the scene is not loaded");
        return false;
    }
    bool known = std::any_of(w.scenes.begin(), w.scenes.end(), [scene](auto& s) { return s.get() == scene; });
    if (!known) {
        Debug::LogError("UnloadScene: '" + scene->name() + "' is not a loaded scene");
        return false;
    }
    if (w.scenes.size() == 1) {
        Debug::LogError("UnloadScene: '" + scene->name() + "' is the last loaded scene and stays loaded");
        return false;
    }
    UnloadNow(scene);
    return true;
}

Scene* SceneManager::GetActiveScene() { return Engine::EnsureActiveScene(); }

bool SceneManager::SetActiveScene(Scene* scene) {
    auto& w = world();
    if (!scene || !scene->isLoaded()) return false;
    bool known = std::any_of(w.scenes.begin(), w.scenes.end(), [scene](auto& s) { return s.get() == scene; });
    if (!known) return false;
    w.activeScene = scene;
    return true;
}

// Names needn't be unique: a scene loaded additively twice appears twice, and the earlier one is
// returned.
Scene* SceneManager::GetSceneByName(std::string_view name) {
    for (auto& s : world().scenes)
        if (s->name() == name) return s.get();
    return nullptr;
}

int SceneManager::sceneCount() { return static_cast<int>(world().scenes.size()); }

// The index is a position among the loaded scenes, not a build index, and shifts when an earlier
// scene is unloaded.
Scene* SceneManager::GetSceneAt(int index) {
    auto& w = world();
    if (index < 0 || index >= static_cast<int>(w.scenes.size())) return nullptr;
    return w.scenes[static_cast<size_t>(index)].get();
}

Scene* SceneManager::GetDontDestroyOnLoadScene() { return world().keepScene.get(); }

int SceneManager::AddSceneLoaded(std::function<void(Scene*, LoadSceneMode)> listener) {
    auto& w = world();
    // Both kinds of listener draw ids from one counter, so RemoveListener can erase an id from
    // both maps without hitting a stranger.
    int id = w.nextListenerId++;
    w.sceneLoaded[id] = std::move(listener);
    return id;
}

int SceneManager::AddSceneUnloaded(std::function<void(Scene*)> listener) {
    auto& w = world();
    int id = w.nextListenerId++;
    w.sceneUnloaded[id] = std::move(listener);
    return id;
}

void SceneManager::RemoveListener(int id) {
    auto& w = world();
    w.sceneLoaded.erase(id);
    w.sceneUnloaded.erase(id);
}

// Prefab.

Ref<Prefab> Prefab::FromText(std::string_view name, std::string_view json) {
    std::string source(name);
    auto doc = ParseSceneJson(json, source);
    ReadPrefab(doc, source);  // validates: throws SceneFormatError naming the place
    auto p = std::make_shared<Prefab>();
    p->setName(std::string(name));
    p->data_ = std::make_shared<PrefabData>(PrefabData{std::move(doc), source});
    return p;
}

Ref<Prefab> Prefab::FromFile(const std::string& path) {
    auto text = ReadFile(path);
    if (!text) throw std::runtime_error("Prefab '" + path + "' cannot be read");
    auto p = FromText(path, *text);
    // FromText named the prefab after the whole path. The short name replaces that here, while
    // format errors still cite the path.
    p->setName(SceneNameOf(path));
    return p;
}

Ref<SceneObject> Prefab::Instantiate() const { return Instantiate(nullptr); }

Ref<SceneObject> Prefab::Instantiate(Transform* parent) const { return Place(parent, nullptr, nullptr); }

Ref<SceneObject> Prefab::Instantiate(Vector3 position, Quaternion rotation, Transform* parent) const {
    return Place(parent, &position, &rotation);
}

Ref<SceneObject> Prefab::Place(Transform* parent, const Vector3* position, const Quaternion* rotation) const {
    CheckAlive();
    // The document is read again for each instance, because Build attaches the spec's own
    // component objects and a second instance needs new ones.
    auto spec = ReadPrefab(data_->doc, data_->source);
    bool active = spec.active;
    Scene* scene = parent ? parent->sceneObject().scene() : Engine::EnsureActiveScene();
    // Built as an inactive root, then parented and placed, and activated last, so callbacks run on
    // activation see the final parent and position. A null position or rotation keeps the prefab's
    // own value.
    auto obj = Build(spec, scene, nullptr, true)->self();
    if (parent) obj->transform().SetParent(parent, false);
    if (position) obj->transform().setPosition(*position);
    if (rotation) obj->transform().setRotation(*rotation);
    if (active) obj->SetActive(true);
    return obj;
}

}  // namespace virel
