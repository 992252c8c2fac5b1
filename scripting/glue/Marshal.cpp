#include "scripting/glue/Marshal.h"

#include <algorithm>
#include <cstring>
#include <numbers>

#include <mono/metadata/reflection.h>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "scripting/runtime/LookupCache.h"
#include "scripting/runtime/ReleaseQueue.h"
#include "scripting/runtime/ScriptOwned.h"

namespace Quillan::Managed {

std::string ObjectName(const virel::Object& object) {
    if (auto* c = dynamic_cast<const virel::Component*>(&object)) return c->sceneObject().name();
    return object.name();
}

void SetObjectName(virel::Object& object, std::string name) {
    if (auto* c = dynamic_cast<virel::Component*>(&object)) return c->sceneObject().setName(std::move(name));
    object.setName(std::move(name));
}
namespace {
constexpr float kDeg = 180.0f / std::numbers::pi_v<float>;
virel::Quaternion Axis(float x, float y, float z, float degrees) {
    float h = degrees / kDeg * 0.5f, s = std::sin(h);
    return {x * s, y * s, z * s, std::cos(h)};
}
float Wrap360(float a) {
    a = std::fmod(a, 360.0f);
    // fmod keeps the sign of its input, so -30 stays -30 and becomes 330 here.
    return a < 0 ? a + 360.0f : a;
}
}  // namespace

MonoClass* ClassOf(MonoObject* reflectionType) {
    if (!reflectionType) throw std::invalid_argument("the type is null");
    return mono_class_from_mono_type(
        mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(reflectionType)));
}

namespace {
std::shared_ptr<void> TakeHandle(void* handle) {
    Interp::ScriptOwned::Disown(handle);
    auto* stored = static_cast<std::shared_ptr<void>*>(handle);
    std::shared_ptr<void> object = std::move(*stored);
    delete stored;
    return object;
}
}  // namespace

// The wrapper's finaliser (Mono's finaliser thread): the host object is
// released on the main thread.
void FreeHandle(void* handle) { Interp::ReleaseQueue::Later(TakeHandle(handle)); }

namespace {
// When the field is missing, HandleStorage answers null, while creating or attaching a handle
// throws.
MonoClassField* HandleField(MonoClass* k) { return Interp::CachedFieldUp(k, "m_handle"); }
}  // namespace

std::shared_ptr<void> HandleStorage(MonoObject* wrapper) {
    if (!wrapper) return nullptr;
    MonoClassField* f = HandleField(mono_object_get_class(wrapper));
    if (!f) return nullptr;
    void* h = nullptr;
    mono_field_get_value(wrapper, f, &h);
    // Returns a copy of the shared pointer, so the host object stays alive for the caller even if
    // the wrapper is finalised meanwhile.
    return h ? *static_cast<std::shared_ptr<void>*>(h) : nullptr;
}

MonoObject* NewHandleObject(Interp::Domain& domain, std::string_view managedClass, std::shared_ptr<void> object) {
    // Looked up once per domain: a handle-returning call makes one of these every call.
    MonoClass* k = Interp::CachedClass(domain, managedClass);
    if (!k) domain.GetType(managedClass);  // raises the missing type
    MonoObject* o = mono_object_new(domain.raw(), k);
    MonoClassField* f = HandleField(k);
    if (!f) throw std::logic_error(std::string(managedClass) + " has no m_handle field");
    void* h = new std::shared_ptr<void>(std::move(object));
    Interp::ScriptOwned::Adopt(h);
    mono_field_set_value(o, f, &h);
    return o;
}

void AttachHandleObject(MonoObject* wrapper, std::shared_ptr<void> object) {
    if (!wrapper) throw std::invalid_argument("the object reference is null");
    MonoClassField* f = HandleField(mono_object_get_class(wrapper));
    if (!f) throw std::logic_error("the wrapper has no m_handle field");
    void* old = nullptr;
    mono_field_get_value(wrapper, f, &old);
    void* h = new std::shared_ptr<void>(std::move(object));
    Interp::ScriptOwned::Adopt(h);
    mono_field_set_value(wrapper, f, &h);
    if (old) TakeHandle(old);  // released here
}

MonoArray* NewObjects(Interp::Domain& domain, const std::vector<Interp::ScriptObject>& objects) {
    Interp::ScopeDomain scope(domain);
    MonoArray* array = mono_array_new(domain.raw(), mono_get_object_class(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) mono_array_setref(array, i, objects[i].get());
    return array;
}

std::string Text(MonoObject* value) { return Interp::ToText(value); }

std::vector<std::uint8_t> ToBytes(MonoArray* array) {
    if (!array) return {};
    auto n = mono_array_length(array);
    std::vector<std::uint8_t> out(n);
    // The length counts elements, so the array must have one-byte elements for n to be the byte
    // count as well.
    if (n) std::memcpy(out.data(), mono_array_addr_with_size(array, 1, 0), n);
    return out;
}

MonoArray* NewBytes(Interp::Domain& domain, const std::vector<std::uint8_t>& bytes) {
    MonoArray* a = mono_array_new(domain.raw(), mono_get_byte_class(), bytes.size());
    if (!bytes.empty()) std::memcpy(mono_array_addr_with_size(a, 1, 0), bytes.data(), bytes.size());
    return a;
}

float Angle(virel::Quaternion a, virel::Quaternion b) {
    // The sign is dropped because q and -q are the same rotation. A dot of 0.7071 gives acos
    // 0.785, doubled and in degrees 90; angles below about 0.16 degrees come out as 0.
    float d = std::min(std::fabs(Dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kDeg;
}

virel::Quaternion Euler(virel::Vector3 e) {
    // The rightmost factor acts first. EulerAngles inverts exactly this order, so the two must
    // change together.
    return Axis(0, 1, 0, e.y) * Axis(1, 0, 0, e.x) * Axis(0, 0, 1, e.z);
}

virel::Vector3 EulerAngles(virel::Quaternion q) {
    // Inverse of Euler() for the y-x-z order.
    float sinx = 2.0f * (q.w * q.x - q.y * q.z);
    // Rounding can push the sine slightly past 1, for which asin would return NaN.
    sinx = std::clamp(sinx, -1.0f, 1.0f);
    float x = std::asin(sinx);
    float y = std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    float z = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    return {Wrap360(x * kDeg), Wrap360(y * kDeg), Wrap360(z * kDeg)};
}

}  // namespace Quillan::Managed
