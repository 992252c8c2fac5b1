/*
 * Starts the single Mono runtime of the process and holds the settings it starts with. Options and
 * the heap limit are collected first, and Initialize consumes them on the call that creates the
 * root domain; after that the setters throw std::logic_error. The thread making that call is
 * recorded as the main thread, and a handle to its managed Thread object lets InterruptMainThread
 * abort script code running there. Later Initialize calls only add API assembly paths.
 */
#include "scripting/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/threads.h>
#include <unistd.h>

namespace Quillan::Interp {
namespace {
std::mutex g_mutex;
// Doubles as the "started" flag: Initialize sets it once, and it is not reset.
MonoDomain* g_root = nullptr;
std::atomic<std::thread::id> g_mainThread{};
std::vector<std::string> g_api;
std::vector<std::string> g_startOptions;
std::uint64_t g_heapLimit = 0;
std::uint32_t g_mainThreadHandle = 0;  // GC handle of the main thread's managed Thread

// A quarter of physical memory, but at least 64 MiB: 8 GiB gives 2 GiB, 128 MiB gives 64 MiB. If
// sysconf fails, 2 GiB is assumed, which gives 512 MiB.
std::uint64_t DefaultHeapLimit() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    std::uint64_t memory = pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
                                                 : std::uint64_t{2} << 30;
    return std::max<std::uint64_t>(memory / 4, std::uint64_t{64} << 20);
}

// MONO_GC_PARAMS with max-heap-size set (a value already there is replaced).
void ApplyHeapLimit(std::uint64_t bytes) {
    std::string params;
    if (const char* old = std::getenv("MONO_GC_PARAMS")) params = old;
    std::string kept;
    std::size_t start = 0;
    while (start <= params.size()) {
        std::size_t end = params.find(',', start);
        if (end == std::string::npos) end = params.size();
        std::string item = params.substr(start, end - start);
        if (!item.empty() && item.rfind("max-heap-size=", 0) != 0) kept += item + ",";
        start = end + 1;
    }
    // With 5000 bytes, "a=1,max-heap-size=1g" becomes "a=1,max-heap-size=8192"; a multiple of 4096
    // stays as it is.
    kept += "max-heap-size=" + std::to_string((bytes + 4095) & ~std::uint64_t{4095});  // whole pages
    setenv("MONO_GC_PARAMS", kept.c_str(), 1);
}
}  // namespace

void Runtime::AddStartOption(std::string option) {
    std::lock_guard lock(g_mutex);
    if (g_root) throw std::logic_error("the Mono runtime has started: its options can no longer change");
    for (const auto& o : g_startOptions)
        if (o == option) return;
    g_startOptions.push_back(std::move(option));
}

// Zero selects the default limit again.
void Runtime::SetHeapLimit(std::uint64_t bytes) {
    std::lock_guard lock(g_mutex);
    if (g_root) throw std::logic_error("the Mono runtime has started: its heap limit can no longer change");
    g_heapLimit = bytes;
}

std::uint64_t Runtime::HeapLimit() {
    std::lock_guard lock(g_mutex);
    return g_heapLimit ? g_heapLimit : DefaultHeapLimit();
}

// Meant for a thread not yet attached to Mono, since the detach at the end would also end an
// attachment made earlier. True means the abort was requested without an exception, not that the
// script has stopped.
bool Runtime::InterruptMainThread() {
    std::uint32_t handle;
    {
        std::lock_guard lock(g_mutex);
        if (!g_root || !g_mainThreadHandle) return false;
        // Copied so that the lock is released before managed code runs; otherwise other callers
        // would wait on the abort.
        handle = g_mainThreadHandle;
    }
    // Attached for the call only: Thread.Abort on the main thread's object.
    MonoThread* self = mono_thread_attach(g_root);
    MonoObject* target = mono_gchandle_get_target(handle);
    MonoMethod* abort = mono_class_get_method_from_name(mono_get_thread_class(), "Abort", 0);
    MonoObject* exc = nullptr;
    if (target && abort) mono_runtime_invoke(abort, target, nullptr, &exc);
    mono_thread_detach(self);
    return target && abort && !exc;
}

void Runtime::SetStartOptions(std::vector<std::string> options) {
    std::lock_guard lock(g_mutex);
    if (g_root) throw std::logic_error("the Mono runtime has started: its options can no longer change");
    g_startOptions = std::move(options);
}

void Runtime::Initialize(const RuntimeOptions& options) {
    std::lock_guard lock(g_mutex);
    if (!g_root) {
        // Preemptive suspension makes internal calls about four times cheaper
        // than the default hybrid mode; the host never blocks inside a call
        // in a way that needs cooperative safepoints.
        setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
        mono_config_parse(nullptr);
        if (!g_startOptions.empty()) {
            std::vector<char*> argv;
            // The pointers refer to the stored strings themselves, so the list must not change
            // until parsing is done; the lock ensures that.
            for (auto& option : g_startOptions) argv.push_back(option.data());
            mono_jit_parse_options(static_cast<int>(argv.size()), argv.data());
        }
        mono_debug_init(MONO_DEBUG_FORMAT_MONO);
        // Has to precede the start, because Mono reads the variable while it initialises.
        // HeapLimit() cannot be called here: it would lock g_mutex a second time.
        ApplyHeapLimit(g_heapLimit ? g_heapLimit : DefaultHeapLimit());
        g_root = mono_jit_init_version("Quillan", "v4.0.30319");
        if (!g_root) throw std::runtime_error("the Mono runtime could not be started");
        g_mainThread = std::this_thread::get_id();
        // The collector may move the Thread object, so a handle is kept instead of a pointer; it
        // also keeps the object alive.
        g_mainThreadHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(mono_thread_current()), false);
    }
    for (const auto& path : options.apiAssemblies) {
        bool known = false;
        // Paths are compared as text, so "a.dll" and "./a.dll" count as two.
        for (const auto& p : g_api) known = known || p == path;
        if (!known) g_api.push_back(path);
    }
}

bool Runtime::IsInitialized() {
    std::lock_guard lock(g_mutex);
    return g_root != nullptr;
}

// Before the start the stored id is the default one, which matches no running thread, so the
// answer is false.
bool Runtime::IsMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

// Starts Mono if needed, which makes the first caller the main thread.
MonoDomain* Runtime::RootDomain() {
    Initialize();
    return g_root;
}

const std::vector<std::string>& Runtime::ApiAssemblies() { return g_api; }

}  // namespace Quillan::Interp
