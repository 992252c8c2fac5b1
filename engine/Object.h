#pragma once
// Base of every engine object. Objects are shared: the engine holds a strong
// reference while an object lives; anyone may keep a std::shared_ptr to it.
// After Destroy completes, the object is marked destroyed and every checked
// access raises MissingReferenceException, which callers can catch.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace virel {

class MissingReferenceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using InstanceId = std::int64_t;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    InstanceId GetInstanceID() const { return id_; }
    const std::string& name() const { return name_ ? *name_ : NoName(); }
    void setName(std::string n);

    // True once destruction has completed (end of frame, or immediately).
    bool IsDestroyed() const { return destroyed_; }
    // True while a Destroy is pending for the end of the frame.
    bool IsDestroyPending() const { return destroyPending_; }
    // Raises MissingReferenceException naming the object if it is destroyed.
    void CheckAlive() const;

    // Name of the concrete type, as registered with the component registry
    // (or "SceneObject", "Object", ...). Used in messages and scene files.
    virtual std::string TypeName() const { return "Object"; }
    virtual std::string ToString() const;

    // Destroy at the end of the current frame (after LateUpdate), or after
    // `delay` seconds of game time.
    static void Destroy(const std::shared_ptr<Object>& obj, float delay = 0.0f);
    static void DestroyImmediate(const std::shared_ptr<Object>& obj);
    // Keeps a root scene object (and its subtree) across single scene loads.
    static void DontDestroyOnLoad(const std::shared_ptr<Object>& obj);

protected:
    // Called by the engine to perform destruction; subclasses release what
    // they own and then call the base.
    virtual void DoDestroy();
    friend class Runtime;
    friend class SceneObject;
    friend struct Engine;

private:
    InstanceId id_;
    // Out of line: objects stay small, which keeps the per-frame walk over
    // behaviours dense in memory.
    std::unique_ptr<std::string> name_;
    static const std::string& NoName();
    bool destroyed_ = false;
    bool destroyPending_ = false;
};

template <class T>
using Ref = std::shared_ptr<T>;

// `obj` is alive (not null and not destroyed); the engine's truth test.
inline bool Alive(const Object* obj) { return obj && !obj->IsDestroyed(); }
template <class T>
bool Alive(const std::shared_ptr<T>& obj) { return obj && !obj->IsDestroyed(); }

}  // namespace virel
