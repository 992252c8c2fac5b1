#pragma once
// Engine objects seen from script code. Every managed Virel.Object carries
// `m_host`, a pointer to a std::weak_ptr of its engine object, let go of by
// the managed finaliser and freed on the main thread (ReleaseQueue). A domain keeps one managed wrapper per engine object
// (a weak GC handle, so an unused wrapper can be collected and made again);
// an adaptor component's wrapper is its script object, bound explicitly.

#include <memory>
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "scripting/runtime/Domain.h"

namespace Quillan::Interp {

class HostObjects {
public:
    // Registers the internal calls of Virel.Object and installs the release
    // queue their finaliser feeds (once per process, on the main thread).
    static void RegisterInternalCalls();

    // The managed wrapper of `object` in `domain` (null for null). Unknown
    // engine types get the wrapper class of their nearest registered base.
    static MonoObject* Wrap(Domain& domain, const std::shared_ptr<virel::Object>& object);
    // Makes `script` (an instance of a Virel.Object subclass) the wrapper of
    // `object`: its host counterpart.
    static void Bind(Domain& domain, const std::shared_ptr<virel::Object>& object, MonoObject* script);
    // The engine object behind a wrapper; null for null or a wrapper without one.
    static std::shared_ptr<virel::Object> Get(MonoObject* wrapper);
    // Maps an engine type name ("SceneObject", "Transform") to its managed class.
    static void MapType(std::string engineTypeName, std::string managedFullName);
    // Forgets the wrappers of a domain that is going away.
    static void ForgetDomain(Domain& domain);
};

// The engine object behind a wrapper as T; throws virel::MissingReferenceException
// for null, destroyed or mistyped objects.
template <class T>
std::shared_ptr<T> HostObject(MonoObject* wrapper) {
    auto o = std::dynamic_pointer_cast<T>(HostObjects::Get(wrapper));
    if (!o || o->IsDestroyed())
        throw virel::MissingReferenceException(
            wrapper ? "the engine object has been destroyed or is of another type"
                    : "the object reference is null");
    return o;
}

template <class T>
MonoObject* WrapHost(Domain& domain, const std::shared_ptr<T>& object) {
    return HostObjects::Wrap(domain, std::static_pointer_cast<virel::Object>(object));
}

}  // namespace Quillan::Interp
