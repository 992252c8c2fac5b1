#pragma once
// A script delegate held by host code and called as a host callable:
//
//   ScriptDelegate d(domain->Wrap(rawDelegate));
//   std::function<void(int)> f = d.As<void, int>();
//   f(5);   // runs the script function; script exceptions become ScriptException
//
// Arguments: arithmetic values and bool are passed by value, std::string as a
// script string, MonoObject* and ScriptObject as objects. Results: void,
// arithmetic, bool, std::string or ScriptObject. The callable may run on any
// thread: a thread Mono does not know is attached for the call (from the
// argument conversions to the result's) and detached after it.

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScopedMonoThread.h"
#include "scripting/runtime/ScriptObject.h"

namespace Quillan::Interp {

class ScriptDelegate {
public:
    ScriptDelegate() = default;
    explicit ScriptDelegate(ScriptObject delegate) : delegate_(std::move(delegate)) {}
    explicit operator bool() const { return !delegate_.IsNull(); }
    const ScriptObject& object() const { return delegate_; }
    // Parameter count of the delegate's Invoke method.
    int parameterCount() const;
    // Full name of the delegate's type, e.g. "System.Action`1".
    std::string typeName() const;

    // Calls the delegate with Mono's argument convention; returns the boxed result.
    MonoObject* InvokeRaw(void** args) const;

    template <class R, class... A>
    std::function<R(A...)> As() const {
        ScriptDelegate self = *this;
        return [self](A... a) -> R { return self.Call<R, A...>(a...); };
    }

    template <class R, class... A>
    R Call(A... a) const {
        if (!delegate_.domain()) throw std::logic_error("calling a null script delegate");
        ScopedMonoThread thread(*delegate_.domain());
        // Storage for every argument, converted to the script representation.
        auto stored = std::make_tuple(ToStored(a)...);
        void* args[sizeof...(A) + 1] = {};
        std::apply([&](auto&... s) {
            int i = 0;
            ((args[i++] = ArgPointer(s)), ...);
        }, stored);
        MonoObject* r = InvokeRaw(args);
        return FromResult<R>(r);
    }

private:
    template <class T> auto ToStored(const T& v) const {
        if constexpr (std::is_same_v<T, std::string>) return NewString(v);
        else if constexpr (std::is_same_v<T, ScriptObject>) return v.get();
        else if constexpr (std::is_same_v<T, bool>) return static_cast<unsigned char>(v);
        else return v;
    }
    template <class T> static void* ArgPointer(T& stored) {
        if constexpr (std::is_pointer_v<T>) return stored;  // objects and strings
        else return &stored;
    }
    template <class R> R FromResult(MonoObject* r) const {
        if constexpr (std::is_void_v<R>) { (void)r; return; }
        else if constexpr (std::is_same_v<R, std::string>) return ToUtf8(reinterpret_cast<MonoString*>(r));
        else if constexpr (std::is_same_v<R, ScriptObject>) return delegate_.domain()->Wrap(r);
        else if constexpr (std::is_same_v<R, bool>) return r && *static_cast<unsigned char*>(Unbox(r));
        else {
            R v{};
            if (r) std::memcpy(&v, Unbox(r), sizeof(R));
            return v;
        }
    }
    MonoString* NewString(const std::string& s) const;
    static void* Unbox(MonoObject* o);

    ScriptObject delegate_;
};

// Delegate equality as script code sees it (Delegate.Equals: same target and
// method); null equals only null.
bool SameDelegate(MonoObject* a, MonoObject* b);

}  // namespace Quillan::Interp
