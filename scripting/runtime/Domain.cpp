/*
 * Creates and tears down Mono application domains, loads assembly images into them, and finds
 * types and calls methods by name. A process-wide list under one mutex records the domains, and a
 * generation counter raised with each change of that list tells the per-thread caches when to ask
 * again. Creation makes the domain current and fills in the API assemblies; script assemblies come
 * later as bytes, which are checked before Mono opens them and once more as a loaded image. Type
 * lookups walk the two image lists, and the invoke functions build on those lookups.
 */
#include "scripting/runtime/Domain.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>
#include <mono/metadata/tokentype.h>

#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ImageCheck.h"
#include "scripting/runtime/LoadedImageCheck.h"
#include "scripting/runtime/ReleaseQueue.h"
#include "scripting/runtime/Runtime.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Interp {
namespace {
// Never destroyed: a domain held by a static may go away during exit, after
// ordinary statics are gone.
std::mutex& g_registryMutex = *new std::mutex;
// Plain pointers without ownership, in order of creation. The destructor takes its entry out
// before it does anything else, so an entry never outlasts its domain.
std::vector<Domain*>& g_domains = *new std::vector<Domain*>;
// Ids are not reused, unlike addresses. HostObjects keys its wrapper table by id, so a new domain
// cannot inherit the entries of an earlier one.
std::atomic<std::uint64_t> g_nextId{1};

// For "Ns.Outer/Inner/Deep" the outer part "Ns.Outer" splits into "Ns" and "Outer", then the loop
// descends through "Inner" and "Deep". Null as soon as one step is not found.
MonoClass* FindInImage(MonoImage* image, std::string_view fullName) {
    // Outer type first, then nested types separated by '/'.
    std::string_view outer = fullName.substr(0, fullName.find('/'));
    // The last dot counts: "A.B.C" is class C in namespace A.B. Without a dot the namespace is
    // empty.
    auto dot = outer.rfind('.');
    std::string ns = dot == std::string_view::npos ? std::string() : std::string(outer.substr(0, dot));
    std::string name(dot == std::string_view::npos ? outer : outer.substr(dot + 1));
    MonoClass* k = mono_class_from_name(image, ns.c_str(), name.c_str());
    std::string_view rest = fullName.size() > outer.size() ? fullName.substr(outer.size() + 1) : "";
    while (k && !rest.empty()) {
        std::string_view part = rest.substr(0, rest.find('/'));
        rest = rest.size() > part.size() ? rest.substr(part.size() + 1) : "";
        // Mono keeps its position in iter, so it must start at null again for each enclosing
        // class.
        void* iter = nullptr;
        MonoClass* found = nullptr;
        while (MonoClass* n = mono_class_get_nested_types(k, &iter))
            if (part == mono_class_get_name(n)) { found = n; break; }
        // A miss stores null, which ends the outer loop; the enclosing class is never returned in
        // place of a missing nested one.
        k = found;
    }
    return k;
}
}  // namespace

// The calling thread's current domain as last set through this file, so an
// internal call finds its domain without asking Mono. Valid while no domain
// was created or destroyed since (the generation), else asked again.
namespace detail {
thread_local CurrentMirror t_mirror;
// Starts at 1 while the thread caches start at 0, so a new thread's empty cache cannot pass for a
// valid one.
std::atomic<std::uint64_t> g_generation{1};
}  // namespace detail
using detail::g_generation;
using detail::t_mirror;

namespace {

// Refreshes the mirror even when Mono's current domain is already right, because the generation
// may have moved on. For the root domain the mirror holds a null Domain, which is a valid answer
// too.
void SetCurrent(MonoDomain* raw) {
    if (raw != mono_domain_get()) mono_domain_set(raw, false);
    t_mirror = {raw, Domain::FromRaw(raw), g_generation.load(std::memory_order_acquire)};
}
}  // namespace

// A null domain changes nothing. The earlier domain is remembered in either case, for the
// destructor.
ScopeDomain::ScopeDomain(MonoDomain* domain) : previous_(mono_domain_get()) {
    if (domain && domain != previous_) SetCurrent(domain);
}
// Compares with the domain current now, not with the one the constructor set, so a switch made
// inside the scope is undone as well.
ScopeDomain::~ScopeDomain() {
    if (previous_ && previous_ != mono_domain_get()) SetCurrent(previous_);
}

Domain::Domain(std::string name) : name_(std::move(name)), id_(g_nextId++) {}

// The owner exists before the Mono domain does, so a throw below still runs the destructor: with
// no Mono domain it stops early, and after a failed API assembly it unregisters and unloads.
std::shared_ptr<Domain> Domain::Create(std::string name) {
    Runtime::Initialize();
    // Mono unloads a domain only from a thread it knows, and the last
    // reference may go on any thread (a pool task's copy of a script
    // delegate); off the main thread the unload waits for its next release.
    std::shared_ptr<Domain> d(new Domain(std::move(name)), [](Domain* domain) {
        // The queue gets a new shared_ptr with the ordinary deleter, so its release deletes the
        // domain directly and does not come back through this function.
        if (Runtime::IsMainThread()) delete domain;
        else ReleaseQueue::Later(std::shared_ptr<Domain>(domain));
    });
    // The id keeps domains of one name apart: the third domain of the process, named "Quillan",
    // becomes "Quillan#3".
    std::string friendly = d->name_ + "#" + std::to_string(d->id_);
    d->domain_ = mono_domain_create_appdomain(friendly.data(), nullptr);
    if (!d->domain_) throw std::runtime_error("Mono could not create the domain " + friendly);
    {
        std::lock_guard lock(g_registryMutex);
        // Must follow the assignment of domain_, which FromRaw compares, and precede SetCurrent,
        // which would otherwise store a null Domain in the mirror.
        g_domains.push_back(d.get());
        ++g_generation;
    }
    SetCurrent(d->domain_);
    for (const auto& path : Runtime::ApiAssemblies()) d->LoadAssemblyFile(path, false);
    return d;
}

Domain::~Domain() {
    {
        std::lock_guard lock(g_registryMutex);
        g_domains.erase(std::remove(g_domains.begin(), g_domains.end(), this), g_domains.end());
        ++g_generation;
    }
    if (!domain_) return;
    // The weak GC handles refer to objects of this domain, so they are freed while it still
    // exists.
    HostObjects::ForgetDomain(*this);
    // The thread has to leave the domain before the unload. With domains 1, 2 and 3 alive and 3
    // current, destroying 3 makes 2 current; destroying 1 leaves 3 in place.
    if (mono_domain_get() == domain_) {
        // The newest remaining domain becomes current (the root when none is left).
        MonoDomain* next = Runtime::RootDomain();
        {
            // This domain is already off the list, so back() cannot pick it.
            std::lock_guard lock(g_registryMutex);
            if (!g_domains.empty()) next = g_domains.back()->domain_;
        }
        SetCurrent(next);
    }
    MonoObject* exc = nullptr;
    mono_domain_try_unload(domain_, &exc);
}

// Returns a copy made under the lock. The pointers do not keep the domains alive.
std::vector<Domain*> Domain::Live() {
    std::lock_guard lock(g_registryMutex);
    return g_domains;
}

// Remembers one answer per thread, including a null one, so repeated questions about the same
// domain need neither the lock nor the search.
Domain* Domain::FromRaw(MonoDomain* raw) {
    thread_local MonoDomain* cachedRaw = nullptr;
    thread_local Domain* cached = nullptr;
    thread_local std::uint64_t cachedGeneration = 0;
    // Read before the search: if the list changes in between, the answer is stored under the older
    // number and looked up again next time.
    std::uint64_t gen = g_generation.load(std::memory_order_acquire);
    if (raw == cachedRaw && gen == cachedGeneration) return cached;
    std::lock_guard lock(g_registryMutex);
    Domain* found = nullptr;
    for (Domain* d : g_domains)
        if (d->domain_ == raw) found = d;
    cachedRaw = raw;
    cached = found;
    cachedGeneration = gen;
    return found;
}

Domain* Domain::CurrentSlow() {
    MonoDomain* raw = mono_domain_get();
    t_mirror = {raw, FromRaw(raw), g_generation.load(std::memory_order_acquire)};
    return t_mirror.domain;
}

void Domain::LoadAssemblyFile(const std::string& path, bool isScript) {
    // Also restores the caller's domain when the open fails and the exception leaves this method.
    ScopeDomain scope(domain_);
    MonoAssembly* a = mono_domain_assembly_open(domain_, path.c_str());
    if (!a)
        throw ScriptException("System.IO.FileNotFoundException",
                              "could not load the assembly " + path, "", "");
    MonoImage* image = mono_assembly_get_image(a);
    (isScript ? scriptImages_ : apiImages_).push_back(image);
}

std::string Domain::LoadAssembly(InputStream& imageStream, InputStream* symbols) {
    std::vector<std::uint8_t> bytes = ReadAll(imageStream);
    // Fewer bytes than a PE header and one section: nothing a key could fix.
    constexpr std::size_t kSmallestImage = 512;
    // 511 bytes are refused here, 512 go on to the image check.
    if (bytes.size() < kSmallestImage)
        throw ScriptException("System.BadImageFormatException",
                              "the script assembly is empty or truncated (" + std::to_string(bytes.size()) +
                                  " bytes of image): publish it again",
                              "", "");
    // Mono aborts on a damaged image instead of refusing it: check it first.
    if (ImageCheckResult check = CheckAssemblyImage(bytes); !check)
        throw ScriptException("System.BadImageFormatException",
                              check.kind == ImageCheckResult::Kind::NotAnImage
                                  ? "the script assembly is not a PE/CLI image (" + check.problem +
                                        "); the assembly key may be wrong"
                                  : "the script assembly image is damaged: " + check.problem,
                              "", "");
    ScopeDomain scope(domain_);
    // The first true in the call below makes Mono copy the data, so bytes may go away when this
    // method returns.
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    // No image name: Mono registers named images process-wide, and every
    // domain must get the image it was handed, not an earlier one of the same name.
    MonoImage* image = mono_image_open_from_data_with_name(reinterpret_cast<char*>(bytes.data()),
                                                           static_cast<std::uint32_t>(bytes.size()), true,
                                                           &status, false, nullptr);
    if (!image || status != MONO_IMAGE_OK)
        throw ScriptException("System.BadImageFormatException",
                              "the script assembly image is not valid (" +
                                  std::string(mono_image_strerror(status)) + ", " +
                                  std::to_string(bytes.size()) + " bytes)",
                              "", "");
    if (symbols) {
        // The domain keeps the symbol bytes. When the outer vector grows, the inner vectors are
        // moved and their buffers stay where they are, so the pointer given to Mono stays valid.
        symbolBytes_.push_back(ReadAll(*symbols));
        auto& sym = symbolBytes_.back();
        if (!sym.empty())
            mono_debug_open_image_from_memory(image, sym.data(), static_cast<int>(sym.size()));
    }
    // The image was opened without a name, so the file name is built from the assembly's own:
    // "Game" gives "Game.dll".
    std::string fileName = std::string(mono_image_get_name(image)) + ".dll";
    MonoAssembly* assembly = mono_assembly_load_from_full(image, fileName.c_str(), &status, false);
    // Done before the check so that the failing path gives up its reference too.
    mono_image_close(image);  // the assembly keeps its own reference
    if (!assembly || status != MONO_IMAGE_OK)
        throw ScriptException("System.BadImageFormatException",
                              "the script assembly could not be loaded (" +
                                  std::string(mono_image_strerror(status)) + ")",
                              "", "");
    MonoImage* loaded = mono_assembly_get_image(assembly);
    if (std::string problem = CheckLoadedImage(loaded); !problem.empty())
        // The assembly stays loaded in this domain, unused: Mono cannot take
        // one back, and the domain is replaced at the next load.
        throw ScriptException("System.BadImageFormatException",
                              "the script assembly image is damaged: " + problem, "", "");
    // An image already on the list is not added twice, otherwise ScriptTypeNames would report its
    // types twice.
    if (!IsScriptImage(loaded)) scriptImages_.push_back(loaded);
    return mono_image_get_name(loaded);
}

bool Domain::IsScriptImage(MonoImage* image) const {
    return std::find(scriptImages_.begin(), scriptImages_.end(), image) != scriptImages_.end();
}

// The first match wins: a script type hides an API type of the same full name, and an earlier
// loaded script assembly comes before a later one. The empty result tests false.
ScriptType Domain::FindType(std::string_view fullName) const {
    auto self = const_cast<Domain*>(this);
    for (MonoImage* img : scriptImages_)
        if (MonoClass* k = FindInImage(img, fullName)) return {self, k};
    for (MonoImage* img : apiImages_)
        if (MonoClass* k = FindInImage(img, fullName)) return {self, k};
    if (MonoClass* k = FindInImage(mono_get_corlib(), fullName)) return {self, k};
    return {};
}

ScriptType Domain::GetType(std::string_view fullName) const {
    ScriptType t = FindType(fullName);
    if (!t)
        throw ScriptException("System.TypeLoadException",
                              "the type " + std::string(fullName) + " is not loaded", "", "");
    return t;
}

std::vector<std::string> Domain::ScriptTypeNames() const {
    std::vector<std::string> names;
    for (MonoImage* img : scriptImages_) {
        int rows = mono_image_get_table_rows(img, MONO_TABLE_TYPEDEF);
        // Rows count from 1, so a table of 5 rows is read from row 2 to row 5. A row that yields
        // no class is left out.
        for (int i = 2; i <= rows; ++i) {  // row 1 is <Module>
            MonoClass* k = TypeDefClass(img, i);
            if (k) names.push_back(ScriptType(const_cast<Domain*>(this), k).fullName());
        }
    }
    return names;
}

// Name and parameter count alone pick the method, so overloads with equally many parameters are
// not told apart.
ScriptObject Domain::InvokeStatic(std::string_view typeName, std::string_view method,
                                  std::span<void* const> args) {
    ScriptType t = GetType(typeName);
    ScriptMethod m = t.FindMethodInAllBases(method, static_cast<int>(args.size()));
    if (!m)
        throw ScriptException("System.MissingMethodException",
                              "no method " + std::string(typeName) + "." + std::string(method) +
                                  " with " + std::to_string(args.size()) + " parameters",
                              "", "");
    return m.Invoke(nullptr, const_cast<void**>(args.data()));
}

// The search starts at the target's own type, and the same count rule as in InvokeStatic applies.
ScriptObject Domain::Invoke(const ScriptObject& target, std::string_view method,
                            std::span<void* const> args) {
    ScriptType t = target.type();
    ScriptMethod m = t.FindMethodInAllBases(method, static_cast<int>(args.size()));
    if (!m)
        throw ScriptException("System.MissingMethodException",
                              "no method " + t.fullName() + "." + std::string(method) + " with " +
                                  std::to_string(args.size()) + " parameters",
                              "", "");
    return m.Invoke(target, const_cast<void**>(args.data()));
}

// shared_from_this needs a living shared owner, so this must not be called while the domain is
// being destroyed.
ScriptObject Domain::Wrap(MonoObject* object) { return ScriptObject(shared_from_this(), object); }

// The length is passed along, so the view needs no terminating zero. The string belongs to this
// domain even if another one is current.
MonoString* Domain::NewString(std::string_view utf8) const {
    return mono_string_new_len(domain_, utf8.data(), static_cast<unsigned>(utf8.size()));
}

std::string Domain::StackTrace() {
    ScriptObject r = InvokeStatic("System.Environment", "get_StackTrace");
    std::string trace = ToUtf8(reinterpret_cast<MonoString*>(r.get()));
    // The first frame is the property that took the trace; the script's own
    // frames follow it.
    constexpr std::string_view kSelf = "at System.Environment.get_StackTrace";
    // Leading blanks are skipped for the comparison only. A matching first line goes together with
    // its line break; if it is the only line, the result is empty. Any other first line stays.
    std::size_t start = trace.find_first_not_of(' ');
    if (start != std::string::npos && trace.compare(start, kSelf.size(), kSelf) == 0) {
        std::size_t next = trace.find('\n', start);
        trace.erase(0, next == std::string::npos ? trace.size() : next + 1);
    }
    return trace;
}

std::string ToUtf8(MonoString* text) {
    if (!text) return {};
    // Mono allocates this buffer, so it is copied and then given back with mono_free.
    char* s = mono_string_to_utf8(text);
    std::string out(s ? s : "");
    mono_free(s);
    return out;
}

std::string ToText(MonoObject* object) {
    if (!object) return {};
    MonoObject* exc = nullptr;
    // Runs the object's ToString, which may be script code; an exception thrown there is passed on
    // as a ScriptException.
    MonoString* s = mono_object_to_string(object, &exc);
    if (exc) throw ScriptException::FromManaged(exc);
    return ToUtf8(s);
}

}  // namespace Quillan::Interp
