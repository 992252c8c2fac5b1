#pragma once
// Conversions the generated host bindings use between script values and the
// engine's, and the vector helpers the engine's small math header leaves out.

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "scripting/runtime/Domain.h"

namespace virel {
class Object;
}

namespace Quillan::Managed {

// An object's name as script code sees it: a component is named after its
// scene object (getting and setting).
std::string ObjectName(const virel::Object& object);
void SetObjectName(virel::Object& object, std::string name);

// Declares every bound member and registers its internal call (generated).
void RegisterInternalCalls();

// Text form of any script value, as the log members print it (null: empty).
std::string Text(MonoObject* value);

std::vector<std::uint8_t> ToBytes(MonoArray* array);
MonoArray* NewBytes(Interp::Domain& domain, const std::vector<std::uint8_t>& bytes);

// The class behind a System.Type; throws std::invalid_argument for null.
MonoClass* ClassOf(MonoObject* reflectionType);

// Shared host objects that are not engine objects (load requests): the
// managed wrapper's m_handle points at a heap std::shared_ptr<void>, let go
// of by the wrapper's finaliser (FreeHandle) and released on the main thread
// (Interp::ReleaseQueue).
void FreeHandle(void* handle);
std::shared_ptr<void> HandleStorage(MonoObject* wrapper);
MonoObject* NewHandleObject(Interp::Domain& domain, std::string_view managedClass, std::shared_ptr<void> object);
template <class T>
std::shared_ptr<T> HandleOf(MonoObject* wrapper) {
    return std::static_pointer_cast<T>(HandleStorage(wrapper));
}
template <class T>
std::shared_ptr<T> HandleSelf(MonoObject* wrapper) {
    auto object = HandleOf<T>(wrapper);
    if (!object) throw std::invalid_argument("the object has no host object behind it");
    return object;
}
template <class T>
MonoObject* NewHandle(Interp::Domain& domain, std::string_view managedClass, std::shared_ptr<T> object) {
    return object ? NewHandleObject(domain, managedClass, std::static_pointer_cast<void>(std::move(object))) : nullptr;
}

// Puts `object` behind an existing wrapper (a handle's constructor); an
// earlier host object there is released.
void AttachHandleObject(MonoObject* wrapper, std::shared_ptr<void> object);
template <class T>
void AttachHandle(MonoObject* wrapper, std::shared_ptr<T> object) {
    AttachHandleObject(wrapper, std::static_pointer_cast<void>(std::move(object)));
}

// A System.Object[] of the given script objects, in order.
MonoArray* NewObjects(Interp::Domain& domain, const std::vector<Interp::ScriptObject>& objects);

// Shared reference of an engine object held by raw pointer (null stays null).
template <class T>
std::shared_ptr<T> Shared(T* object) {
    if (!object) return nullptr;
    return std::static_pointer_cast<T>(object->shared_from_this());
}
template <class T>
T* Raw(const std::shared_ptr<T>& object) { return object.get(); }

// An index checked against a count; raises ArgumentOutOfRange in the script.
inline std::size_t Index(std::int32_t index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw std::out_of_range("index " + std::to_string(index) + " is out of range (count " +
                                std::to_string(count) + ")");
    return static_cast<std::size_t>(index);
}

inline float Dot(virel::Vector2 a, virel::Vector2 b) { return a.x * b.x + a.y * b.y; }
inline float Dot(virel::Vector3 a, virel::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dot(virel::Quaternion a, virel::Quaternion b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline virel::Vector3 Cross(virel::Vector3 a, virel::Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class V> float Magnitude(V v) { return std::sqrt(Dot(v, v)); }
template <class V> V Div(V v, float d) { return v * (1.0f / d); }
template <class V> V Normalized(V v) {
    float m = Magnitude(v);
    return m > 1e-5f ? Div(v, m) : V{};
}
// Equality of vectors within a small distance; of quaternions by their dot product.
template <class V> bool Near(V a, V b) { return Dot(a - b, a - b) < 1e-10f; }
inline bool Near(virel::Quaternion a, virel::Quaternion b) { return Dot(a, b) > 1.0f - 1e-6f; }
// Angle in degrees between two rotations.
float Angle(virel::Quaternion a, virel::Quaternion b);
// Rotation from Euler angles in degrees (z, then x, then y) and back.
virel::Quaternion Euler(virel::Vector3 degrees);
virel::Vector3 EulerAngles(virel::Quaternion q);

}  // namespace Quillan::Managed
