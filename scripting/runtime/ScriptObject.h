#pragma once
// A host-side reference to a script object: a strong GC handle plus the domain
// that owns it, so the domain outlives every reference into it.

#include <cstdint>
#include <memory>
#include <string>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;
class ScriptType;

class ScriptObject {
public:
    ScriptObject() = default;
    ScriptObject(std::shared_ptr<Domain> domain, MonoObject* object);
    ~ScriptObject();
    ScriptObject(const ScriptObject& other);
    ScriptObject& operator=(const ScriptObject& other);
    ScriptObject(ScriptObject&& other) noexcept;
    ScriptObject& operator=(ScriptObject&& other) noexcept;

    bool IsNull() const { return handle_ == 0; }
    explicit operator bool() const { return handle_ != 0; }
    MonoObject* get() const;
    Domain* domain() const { return domain_.get(); }
    const std::shared_ptr<Domain>& domainRef() const { return domain_; }
    ScriptType type() const;

    // The object's text form (its ToString()).
    std::string ToString() const;
    // Value of a boxed primitive or string result; throws std::logic_error on a
    // type mismatch.
    template <class T> T As() const;
    // A field-by-field copy (no constructor runs).
    ScriptObject Clone() const;

    bool operator==(const ScriptObject& o) const { return get() == o.get(); }

private:
    std::shared_ptr<Domain> domain_;
    std::uint32_t handle_ = 0;
};

}  // namespace Quillan::Interp
