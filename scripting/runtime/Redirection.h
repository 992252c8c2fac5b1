#pragma once
// Native-call redirections. Every host member that script code can call is a
// C# declaration whose body is an internal call; the internal call packs its
// arguments into a CallFrame and dispatches through the current domain's
// redirection table. The first handler registered for a member wins; later
// registrations for it, and registrations for unknown members, are ignored.
//
// Member keys are written as in C# metadata:
//   "Virel.Vector3::op_Addition(Virel.Vector3,Virel.Vector3)"
//   "Virel.SceneObject::get_name()"       (instance members: `self` is the target)
//   "Virel.Vector3::.ctor(float,float,float)"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;
using MemberId = std::uint32_t;

struct CallFrame {
    Domain* domain = nullptr;
    MemberId member = 0;
    MonoObject* self = nullptr;  // the target of an instance member of a class, else null
    void* selfValue = nullptr;   // the target of an instance member of a value type
    void** args = nullptr;       // one pointer per parameter, at the value
    int argc = 0;
    void* result = nullptr;      // storage of the return type, null for void
    CallFrame() = default;
    CallFrame(Domain* d, MemberId m, MonoObject* s, void** a, int n, void* r)
        : domain(d), member(m), self(s), args(a), argc(n), result(r) {}

    // The argument at `i` in the form Mono passes it (a number, a blittable
    // struct or an object pointer; a host type such as std::string does not
    // compile). An index outside the call's arguments, or a result for a
    // call that returns nothing, throws std::out_of_range naming the member,
    // which the script caller receives as its exception.
    template <class T> T& Arg(int i) const {
        static_assert(std::is_trivially_copyable_v<T>, "call arguments are Mono's values, not host types");
        if (i < 0 || i >= argc || !args) ThrowNoArgument(i);
        return *static_cast<T*>(args[i]);
    }
    template <class T> void Return(const T& value) const {
        static_assert(std::is_trivially_copyable_v<T>, "call results are Mono's values, not host types");
        if (!result) ThrowNoResult();
        *static_cast<T*>(result) = value;
    }

private:
    [[noreturn]] void ThrowNoArgument(int i) const;
    [[noreturn]] void ThrowNoResult() const;
};

using Handler = std::function<void(CallFrame&)>;
// A handler without state: called directly, one indirection less.
using HandlerFn = void (*)(CallFrame&);

struct MemberInfo {
    std::string key;
    std::string owner;                 // "Virel.Vector3"
    std::string name;                  // "op_Addition"
    std::vector<std::string> params;   // {"Virel.Vector3", "Virel.Vector3"}
    bool isStatic = true;
};

// The process-wide list of members that have an internal call.
class Members {
public:
    // Declares a member (idempotent) and returns its id.
    static MemberId Declare(std::string_view key, bool isStatic);
    static std::optional<MemberId> Find(std::string_view key);
    static const MemberInfo& Info(MemberId id);
    // Every declared member of `owner` named `name`, in declaration order.
    static std::vector<MemberId> Named(std::string_view owner, std::string_view name);
    static std::size_t Count();
};

// Splits "Owner::Name(A,B)" into its parts; false when malformed.
bool ParseMemberKey(std::string_view key, MemberInfo& out);

class RedirectionTable {
public:
    // True when this registration took effect (first for a known member).
    // Lambdas without captures are kept as plain function pointers.
    template <class F>
    bool Register(std::string_view key, F&& handler) {
        auto id = Members::Find(key);
        return id && Register(*id, std::forward<F>(handler));
    }
    template <class F>
    bool Register(MemberId id, F&& handler) {
        if constexpr (std::is_convertible_v<F, HandlerFn>) return Add(id, static_cast<HandlerFn>(handler), {});
        else return Add(id, nullptr, Handler(std::forward<F>(handler)));
    }
    bool IsRegistered(MemberId id) const { return id < entries_.size() && (entries_[id].fn || entries_[id].handler); }
    bool IsRegistered(std::string_view key) const;
    // Puts `wrap(previous)` in place of the member's handler, so a layer
    // above can add to (or take over) a handler registered below it; false
    // when the member has no handler yet.
    using Wrapper = std::function<Handler(Handler previous)>;
    bool Wrap(MemberId id, const Wrapper& wrap);
    bool Wrap(std::string_view key, const Wrapper& wrap);
    // Runs the member's handler; false when it has none.
    bool Run(MemberId id, CallFrame& frame) const {
        if (id >= entries_.size()) return false;
        const Entry& e = entries_[id];
        if (e.fn) e.fn(frame);
        else if (e.handler) e.handler(frame);
        else return false;
        return true;
    }
    std::size_t size() const;
    // Takes every handler of `from` for a member that has none here yet, as
    // registering each of them in turn would.
    void AddAll(const RedirectionTable& from);

private:
    struct Entry {
        HandlerFn fn = nullptr;
        Handler handler;
    };
    bool Add(MemberId id, HandlerFn fn, Handler handler);
    std::vector<Entry> entries_;
};

// A fixed list of registrations that is the same for every domain, run once
// into a table of its own and copied into each new domain: registering by key
// costs a member lookup per entry, copying does not. Run again when members
// were declared since, so a key declared late is not missed.
class PreparedTable {
public:
    using Fill = void (*)(RedirectionTable&);
    explicit PreparedTable(Fill fill) : fill_(fill) {}
    void AddTo(RedirectionTable& table);

private:
    Fill fill_;
    std::mutex mutex_;
    RedirectionTable prepared_;
    std::size_t members_ = 0;
    bool ready_ = false;
};

// Called by the internal calls: runs the handler of the calling thread's
// current domain. Without a handler the script caller receives
// System.NotSupportedException naming the member. A host exception escaping
// the handler becomes a script exception (the engine's missing-reference error
// as "Virel.MissingReferenceException" when the API defines it, anything else
// as System.Exception with the host message).
void Dispatch(CallFrame& frame);

// Inside a catch block of an internal call: turns the host exception being
// handled into the script exception Dispatch would raise for it.
void RaiseEscapedException();

// Raises `typeName` (a class with a (string) constructor in the runtime library
// or the API assembly) with `message` in the script caller when the current
// internal call returns.
void SetPendingException(std::string_view typeName, std::string_view message);

}  // namespace Quillan::Interp
