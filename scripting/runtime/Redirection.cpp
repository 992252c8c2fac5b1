/*
 * Keeps the process-wide registry of host members that scripts can call, and routes each internal
 * call to the handler its domain holds for it. A textual key is parsed into a canonical form and
 * mapped to a small id, which indexes both the registry and every redirection table. A call enters
 * through Dispatch, which takes the current domain's table and runs the entry at the frame's id.
 * Host exceptions that escape a handler are caught there and become pending script exceptions.
 * Members have to be declared before handlers are registered for them, since a table refuses
 * unknown ids.
 */
#include "scripting/runtime/Redirection.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>
#include <mono/metadata/appdomain.h>

#include "engine/Object.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Interp {
namespace {
// Lookups by a string_view key without building a std::string.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One lock guards both containers: lookups share it, declaring holds it alone. A member's id is
// its index in `members` and entries are not removed, so an id stays valid once given. The deque
// matters because Members::Info returns a reference that is used after the lock is gone; a vector
// would move its entries as it grew.
struct Registry {
    std::shared_mutex mutex;
    std::deque<MemberInfo> members;  // stable addresses
    std::unordered_map<std::string, MemberId, KeyHash, std::equal_to<>> byKey;
};
Registry& registry() {
    static Registry r;
    return r;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Canonical key: no blanks around the separators.
std::string Canonical(const MemberInfo& m) {
    std::string k = m.owner + "::" + m.name + "(";
    for (std::size_t i = 0; i < m.params.size(); ++i) k += (i ? "," : "") + m.params[i];
    return k + ")";
}
}  // namespace

// Leaves `out` untouched when the outer shape is wrong, but has already filled it when it returns
// false for an empty owner or name. Blanks inside generic brackets are kept, so "X<Y, Z>" and
// "X<Y,Z>" give different keys.
bool ParseMemberKey(std::string_view key, MemberInfo& out) {
    auto sep = key.find("::");
    auto open = key.find('(', sep == std::string_view::npos ? 0 : sep);
    // An empty key has no separator, so the condition is settled before back() is reached.
    if (sep == std::string_view::npos || open == std::string_view::npos || key.back() != ')')
        return false;
    out.owner = Trim(key.substr(0, sep));
    out.name = Trim(key.substr(sep + 2, open - sep - 2));
    out.params.clear();
    std::string_view list = key.substr(open + 1, key.size() - open - 2);
    // Split on commas outside generic brackets.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        // The step past the end acts as a closing comma, which flushes the last parameter. For
        // "X<Y,Z>,int" the comma at 3 is skipped at depth 1, the one at 6 yields "X<Y,Z>", and i =
        // 10 yields "int". An empty list yields one empty piece, which is dropped, so "()" means
        // no parameters.
        char c = i < list.size() ? list[i] : ',';
        if (c == '<' || c == '[') ++depth;
        if (c == '>' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            std::string p = Trim(list.substr(start, i - start));
            if (!p.empty()) out.params.push_back(p);
            start = i + 1;
        }
    }
    out.key = Canonical(out);
    return !out.owner.empty() && !out.name.empty();
}

// A repeated declaration returns the id of the first one and ignores its own `isStatic`. Throws
// std::invalid_argument for a malformed key.
MemberId Members::Declare(std::string_view key, bool isStatic) {
    MemberInfo info;
    if (!ParseMemberKey(key, info)) throw std::invalid_argument("malformed member key: " + std::string(key));
    info.isStatic = isStatic;
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    auto it = r.byKey.find(info.key);
    if (it != r.byKey.end()) return it->second;
    MemberId id = static_cast<MemberId>(r.members.size());
    // The map copies the key before `info` is moved into the deque on the next line.
    r.byKey.emplace(info.key, id);
    r.members.push_back(std::move(info));
    return id;
}

std::optional<MemberId> Members::Find(std::string_view key) {
    {
        // Keys are usually written in their canonical form already.
        auto& r = registry();
        std::shared_lock lock(r.mutex);
        auto it = r.byKey.find(key);
        if (it != r.byKey.end()) return it->second;
    }
    MemberInfo info;
    if (!ParseMemberKey(key, info)) return std::nullopt;
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.byKey.find(info.key);
    if (it == r.byKey.end()) return std::nullopt;
    return it->second;
}

const MemberInfo& Members::Info(MemberId id) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.members.at(id);
}

namespace {
std::string MemberName(MemberId id) {
    // Info throws for an id out of range, so an unknown member is shown by number, such as "#7",
    // and the message can still be built.
    return id < Members::Count() ? Members::Info(id).key : "#" + std::to_string(id);
}
}  // namespace

void CallFrame::ThrowNoArgument(int i) const {
    throw std::out_of_range("internal call " + MemberName(member) + " has " + std::to_string(argc) +
                            " argument(s); argument " + std::to_string(i) + " was asked for");
}

void CallFrame::ThrowNoResult() const {
    throw std::out_of_range("internal call " + MemberName(member) + " returns nothing; a result was given");
}

std::vector<MemberId> Members::Named(std::string_view owner, std::string_view name) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    std::vector<MemberId> out;
    for (std::size_t i = 0; i < r.members.size(); ++i)
        if (r.members[i].owner == owner && r.members[i].name == name) out.push_back(static_cast<MemberId>(i));
    return out;
}

std::size_t Members::Count() {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.members.size();
}

bool RedirectionTable::Add(MemberId id, HandlerFn fn, Handler handler) {
    if (id >= Members::Count() || (!fn && !handler)) return false;
    // Grows to the full member count rather than to `id` + 1, so registering further known members
    // needs no new resize until more are declared.
    if (entries_.size() <= id) entries_.resize(Members::Count());
    if (IsRegistered(id)) return false;
    entries_[id] = {fn, std::move(handler)};
    return true;
}

// The wrapper receives a copy of the previous handler as a std::function, even if it was a plain
// pointer. When it returns an empty handler, the entry stays as it was.
bool RedirectionTable::Wrap(MemberId id, const Wrapper& wrap) {
    if (!IsRegistered(id)) return false;
    const Entry& e = entries_[id];
    Handler next = wrap(e.fn ? Handler(e.fn) : e.handler);
    if (!next) return false;
    entries_[id] = {nullptr, std::move(next)};
    return true;
}

bool RedirectionTable::Wrap(std::string_view key, const Wrapper& wrap) {
    auto id = Members::Find(key);
    return id && Wrap(*id, wrap);
}

bool RedirectionTable::IsRegistered(std::string_view key) const {
    auto id = Members::Find(key);
    return id && IsRegistered(*id);
}

std::size_t RedirectionTable::size() const {
    std::size_t n = 0;
    for (const auto& e : entries_) n += (e.fn || e.handler) ? 1 : 0;
    return n;
}

void RedirectionTable::AddAll(const RedirectionTable& from) {
    if (entries_.size() < from.entries_.size()) entries_.resize(from.entries_.size());
    for (std::size_t id = 0; id < from.entries_.size(); ++id) {
        const Entry& e = from.entries_[id];
        if ((e.fn || e.handler) && !IsRegistered(static_cast<MemberId>(id))) entries_[id] = e;
    }
}

void PreparedTable::AddTo(RedirectionTable& table) {
    std::lock_guard lock(mutex_);
    // Members are only ever added, so an equal count means the same set of members. The count is
    // taken before the fill and stored after it: a fill that throws, or that declares members
    // itself, leads to another fill on the next call.
    if (std::size_t members = Members::Count(); !ready_ || members != members_) {
        prepared_ = RedirectionTable();
        fill_(prepared_);
        members_ = members;
        ready_ = true;
    }
    table.AddAll(prepared_);
}

void SetPendingException(std::string_view typeName, std::string_view message) {
    Domain* d = Domain::Current();
    // Falls back to System.Exception when there is no current domain or the type is not found, so
    // the script caller still gets an exception.
    MonoClass* k = d ? d->FindType(typeName).raw() : nullptr;
    if (!k) k = mono_get_exception_class();
    std::string ns, name(typeName);
    MonoDomain* raw = mono_domain_get();
    MonoObject* exc = mono_object_new(raw, k);
    // The (string) constructor when there is one, else the default one.
    MonoMethod* ctor = mono_class_get_method_from_name(k, ".ctor", 1);
    MonoString* text = mono_string_new_len(raw, message.data(), static_cast<unsigned>(message.size()));
    MonoObject* inner = nullptr;
    if (ctor) {
        // The constructor was looked up by its parameter count alone, so a class named here must
        // take a string in its one-parameter constructor.
        void* args[] = {text};
        mono_runtime_invoke(ctor, exc, args, &inner);
    } else {
        mono_runtime_object_init(exc);
    }
    // Nothing is thrown at this point: the host code returns normally, and Mono raises the
    // exception once the internal call is back in managed code.
    mono_runtime_set_pending_exception(reinterpret_cast<MonoException*>(exc), false);
}

void RaiseEscapedException() {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight this would
        // terminate the process. The specific types must stay above std::exception, which would
        // otherwise take them. A std::out_of_range from CallFrame::Arg matches none of them and
        // arrives as System.Exception.
        throw;
    } catch (const ScriptException& e) {
        SetPendingException(e.typeName(), e.message());
    } catch (const virel::MissingReferenceException& e) {
        SetPendingException("Virel.MissingReferenceException", e.what());
    } catch (const std::invalid_argument& e) {
        SetPendingException("System.ArgumentException", e.what());
    } catch (const std::exception& e) {
        SetPendingException("System.Exception", e.what());
    } catch (...) {
        SetPendingException("System.Exception", "unknown host failure");
    }
}

void Dispatch(CallFrame& frame) {
    Domain* d = Domain::Current();
    frame.domain = d;
    try {
        // Building the message may itself throw, as Info does for an unknown id; being inside the
        // try, that too reaches the script as an exception.
        if (!d || !d->redirections().Run(frame.member, frame))
            SetPendingException("System.NotSupportedException",
                                "no host binding is registered for " + Members::Info(frame.member).key);
    } catch (...) {
        RaiseEscapedException();
    }
}

}  // namespace Quillan::Interp
