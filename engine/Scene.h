#pragma once
// Scenes and the scene manager. Scene and prefab files are JSON (docs/scene-format.md).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace virel {

class SceneObject;
class Transform;

enum class LoadSceneMode { Single, Additive };

struct SceneData;

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const;
    const std::string& path() const;
    int buildIndex() const;   // index in the packaged scene list, -1 otherwise
    int handle() const;
    bool isLoaded() const;
    std::vector<Ref<SceneObject>> GetRootObjects() const;  // in order
    size_t rootCount() const;

private:
    friend struct Engine;
    std::unique_ptr<SceneData> data_;
};

// An operation that finishes over frames (scene loads, bundle opens, ...).
class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    bool IsDone() const { return done_; }
    float progress() const { return progress_; }
    bool allowSceneActivation = true;
    std::function<void(AsyncOperation&)> completed;
    // Empty unless the operation failed (it is then done, with the reason here).
    const std::string& error() const { return error_; }
protected:
    bool done_ = false;
    float progress_ = 0;
    std::string error_;
};

class SceneManager {
public:
    // Where scene files are found by name: "<dir>/<name>.scene.json" etc.
    static void SetPackagedScenes(std::vector<std::string> scenePaths);  // index = build index
    static void AddSceneSearchDirectory(std::string dir);

    // Throws nothing: a bad file logs one engine error naming the file and
    // place, and the load fails with nothing already loaded disturbed.
    static Scene* LoadScene(std::string_view nameOrPath, LoadSceneMode mode = LoadSceneMode::Single);
    static Scene* LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads from JSON text already in memory (bundled scenes).
    static Scene* LoadSceneFromText(std::string_view name, std::string_view json,
                                    LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view nameOrPath,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);
    static bool UnloadScene(Scene* scene);

    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    static Scene* GetSceneByName(std::string_view name);
    static int sceneCount();
    static Scene* GetSceneAt(int index);
    // The objects kept across scene loads (DontDestroyOnLoad); null while there are none.
    static Scene* GetDontDestroyOnLoadScene();

    static int AddSceneLoaded(std::function<void(Scene*, LoadSceneMode)> listener);
    static int AddSceneUnloaded(std::function<void(Scene*)> listener);
    static void RemoveListener(int id);
};

// Prefabs: a scene object template loaded from JSON, instantiated on demand.
struct PrefabData;

class Prefab : public Object {
public:
    std::string TypeName() const override { return "Prefab"; }
    // Throw std::runtime_error naming the source and the place on bad input.
    static Ref<Prefab> FromText(std::string_view name, std::string_view json);
    static Ref<Prefab> FromFile(const std::string& path);
    // A new object tree in the active scene (or under `parent`), awake if active.
    Ref<SceneObject> Instantiate() const;
    Ref<SceneObject> Instantiate(Transform* parent) const;
    // Placed at a world position and rotation before it wakes.
    Ref<SceneObject> Instantiate(Vector3 position, Quaternion rotation, Transform* parent = nullptr) const;

private:
    Ref<SceneObject> Place(Transform* parent, const Vector3* position, const Quaternion* rotation) const;
    std::shared_ptr<const PrefabData> data_;
};

}  // namespace virel
