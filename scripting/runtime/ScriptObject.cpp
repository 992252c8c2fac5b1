/*
 * Ties the life of a script object to a C++ value. Each non-null ScriptObject owns one GC handle:
 * copying makes a second handle to the same object, moving hands the handle over and leaves the
 * source null. The typed As readers check the object's class before they touch its bytes.
 */
#include "scripting/runtime/ScriptObject.h"

#include <cstring>
#include <stdexcept>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Interp {

// A null object stores neither handle nor domain, so domain() is null exactly when the reference
// was built from null. The `false` asks for an unpinned handle: the object may move, so call get()
// again rather than keep its pointer.
ScriptObject::ScriptObject(std::shared_ptr<Domain> domain, MonoObject* object)
    : domain_(object ? std::move(domain) : nullptr),
      handle_(object ? mono_gchandle_new(object, false) : 0) {}

// The body runs before domain_ is destroyed, so the handle is freed while the domain is still
// held.
ScriptObject::~ScriptObject() {
    if (handle_) mono_gchandle_free(handle_);
}

ScriptObject::ScriptObject(const ScriptObject& other)
    : domain_(other.domain_), handle_(other.handle_ ? mono_gchandle_new(other.get(), false) : 0) {}

ScriptObject& ScriptObject::operator=(const ScriptObject& other) {
    if (this != &other) {
        // Copying first means the old handle is given up only once the new one exists.
        ScriptObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ScriptObject::ScriptObject(ScriptObject&& other) noexcept
    : domain_(std::move(other.domain_)), handle_(other.handle_) {
    other.handle_ = 0;
}

ScriptObject& ScriptObject::operator=(ScriptObject&& other) noexcept {
    if (this != &other) {
        // Free the old handle before replacing domain_, which may drop the last reference to the
        // old domain.
        if (handle_) mono_gchandle_free(handle_);
        domain_ = std::move(other.domain_);
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

MonoObject* ScriptObject::get() const { return handle_ ? mono_gchandle_get_target(handle_) : nullptr; }

// The returned type holds a plain Domain pointer and does not keep the domain alive.
ScriptType ScriptObject::type() const {
    MonoObject* o = get();
    return o ? ScriptType(domain_.get(), mono_object_get_class(o)) : ScriptType();
}

std::string ScriptObject::ToString() const {
    ScopeDomain scope(domain_ ? domain_->raw() : nullptr);
    return ToText(get());
}

ScriptObject ScriptObject::Clone() const {
    MonoObject* o = get();
    if (!o) return {};
    ScopeDomain scope(domain_->raw());
    return ScriptObject(domain_, mono_object_clone(o));
}

namespace {
// The class must match by exact namespace and name, with no numeric conversion: As<int> on a boxed
// Int64 or on an enum throws. Null throws too, as there is no value to return.
template <class T>
T Unbox(MonoObject* o, const char* ns, const char* name) {
    if (!o) throw std::logic_error(std::string("null where ") + ns + "." + name + " was expected");
    MonoClass* k = mono_object_get_class(o);
    if (std::strcmp(mono_class_get_namespace(k), ns) != 0 || std::strcmp(mono_class_get_name(k), name) != 0)
        throw std::logic_error(std::string("a ") + mono_class_get_name(k) + " where " + ns + "." +
                               name + " was expected");
    T v;
    std::memcpy(&v, mono_object_unbox(o), sizeof(T));
    return v;
}
}  // namespace

template <> int ScriptObject::As<int>() const { return Unbox<int>(get(), "System", "Int32"); }
template <> long ScriptObject::As<long>() const { return Unbox<long>(get(), "System", "Int64"); }
template <> float ScriptObject::As<float>() const { return Unbox<float>(get(), "System", "Single"); }
template <> double ScriptObject::As<double>() const { return Unbox<double>(get(), "System", "Double"); }
template <> bool ScriptObject::As<bool>() const {
    // Read as a byte and compared with zero, so a byte other than 0 or 1 never lands in a C++
    // bool.
    return Unbox<std::uint8_t>(get(), "System", "Boolean") != 0;
}
template <> std::string ScriptObject::As<std::string>() const {
    MonoObject* o = get();
    // Unlike the primitive readers, null is accepted here and becomes an empty string.
    if (!o) return {};
    if (mono_object_get_class(o) != mono_get_string_class())
        throw std::logic_error("a " + std::string(mono_class_get_name(mono_object_get_class(o))) +
                               " where System.String was expected");
    return ToUtf8(reinterpret_cast<MonoString*>(o));
}

}  // namespace Quillan::Interp
