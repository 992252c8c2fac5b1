#pragma once
// A script domain: one Mono application domain holding the API assemblies and
// the script assemblies loaded into it.
//
// Lifetime: a domain lives as long as anything holds it. Every ScriptObject
// (and so every adaptor component, host callable or cached script method
// owner) holds its domain, so replacing the program's current domain by a new
// one leaves the earlier domain running for the objects still referring to it;
// they keep working against the earlier assembly and its static state. When
// the last reference goes, the domain is unloaded and its objects are freed:
// at once on the main thread, at the release queue's next release when the
// last reference went on another thread (ReleaseQueue).

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/runtime/Redirection.h"
#include "scripting/runtime/Registrations.h"
#include "scripting/runtime/ScriptObject.h"
#include "scripting/runtime/ScriptType.h"
#include "scripting/runtime/Stream.h"

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;
namespace detail {
// The calling thread's current domain as last set through the domain code,
// valid while no domain was created or destroyed since (the generation).
struct CurrentMirror {
    MonoDomain* raw = nullptr;
    Domain* domain = nullptr;
    std::uint64_t generation = 0;
};
extern thread_local CurrentMirror t_mirror;
extern std::atomic<std::uint64_t> g_generation;
}  // namespace detail

class Domain : public std::enable_shared_from_this<Domain> {
public:
    // A new domain with the runtime's API assemblies loaded into it. It becomes
    // the calling thread's current domain.
    static std::shared_ptr<Domain> Create(std::string name = "Quillan");
    ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;

    const std::string& name() const { return name_; }
    MonoDomain* raw() const { return domain_; }
    // Unique per process, counting from 1.
    std::uint64_t id() const { return id_; }

    // Loads an assembly from `image`, read in pieces, with optional mdb debug
    // symbols (the format `mcs -debug` writes). An invalid image raises
    // ScriptException "System.BadImageFormatException". Returns the assembly's name.
    std::string LoadAssembly(InputStream& image, InputStream* symbols = nullptr);
    // Loads an assembly file (used for API assemblies).
    void LoadAssemblyFile(const std::string& path, bool isScript);
    bool HasScriptAssembly() const { return !scriptImages_.empty(); }

    // Looks a type up by full name ("Ns.Name", nested "Ns.Outer/Inner") in the
    // script assemblies, then the API assemblies, then the runtime library.
    ScriptType FindType(std::string_view fullName) const;
    // Same, raising ScriptException "System.TypeLoadException" when absent.
    ScriptType GetType(std::string_view fullName) const;
    // Full names of every type of the script assemblies, in metadata order.
    std::vector<std::string> ScriptTypeNames() const;
    bool IsScriptImage(MonoImage* image) const;

    // Invokes a static method by type and method name (the first method of that
    // name with args.size() parameters).
    ScriptObject InvokeStatic(std::string_view typeName, std::string_view method,
                              std::span<void* const> args = {});
    // Invokes an instance method found on the object's type (up its bases).
    ScriptObject Invoke(const ScriptObject& target, std::string_view method,
                        std::span<void* const> args = {});

    // Wraps a raw object of this domain.
    ScriptObject Wrap(MonoObject* object);
    MonoString* NewString(std::string_view utf8) const;
    // The current script stack trace (System.Environment.StackTrace).
    std::string StackTrace();

    Registrations& registrations() { return registrations_; }
    const Registrations& registrations() const { return registrations_; }
    RedirectionTable& redirections() { return redirections_; }
    const RedirectionTable& redirections() const { return redirections_; }

    // The domain a Mono domain belongs to (null if none).
    static Domain* FromRaw(MonoDomain* domain);
    // The domains loaded now, oldest first.
    static std::vector<Domain*> Live();
    // The calling thread's current domain (without asking Mono when the
    // thread's mirror is valid: the internal calls' fast path).
    static Domain* Current() {
        const detail::CurrentMirror& m = detail::t_mirror;
        if (m.raw && m.generation == detail::g_generation.load(std::memory_order_acquire)) return m.domain;
        return CurrentSlow();
    }
    static Domain* CurrentSlow();

private:
    explicit Domain(std::string name);
    std::string name_;
    std::uint64_t id_;
    MonoDomain* domain_ = nullptr;
    std::vector<MonoImage*> scriptImages_;
    std::vector<MonoImage*> apiImages_;
    std::vector<std::vector<std::uint8_t>> symbolBytes_;
    RedirectionTable redirections_;
    Registrations registrations_;
};

// Makes a domain the current one for the scope and restores the earlier one.
class ScopeDomain {
public:
    explicit ScopeDomain(MonoDomain* domain);
    explicit ScopeDomain(const Domain& domain) : ScopeDomain(domain.raw()) {}
    ~ScopeDomain();
    ScopeDomain(const ScopeDomain&) = delete;
    ScopeDomain& operator=(const ScopeDomain&) = delete;

private:
    MonoDomain* previous_;
};

// UTF-8 text of a script string (empty for null).
std::string ToUtf8(MonoString* text);
// Text form of any object (empty for null).
std::string ToText(MonoObject* object);

}  // namespace Quillan::Interp
