#include "scripting/runtime/Runtime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>

namespace Quillan::Interp {
namespace {
std::mutex g_mutex;
MonoDomain* g_root = nullptr;
std::atomic<std::thread::id> g_mainThread{};
std::vector<std::string> g_api;
std::vector<std::string> g_startOptions;
}  // namespace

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
            for (auto& option : g_startOptions) argv.push_back(option.data());
            mono_jit_parse_options(static_cast<int>(argv.size()), argv.data());
        }
        mono_debug_init(MONO_DEBUG_FORMAT_MONO);
        g_root = mono_jit_init_version("Quillan", "v4.0.30319");
        if (!g_root) throw std::runtime_error("the Mono runtime could not be started");
        g_mainThread = std::this_thread::get_id();
    }
    for (const auto& path : options.apiAssemblies) {
        bool known = false;
        for (const auto& p : g_api) known = known || p == path;
        if (!known) g_api.push_back(path);
    }
}

bool Runtime::IsInitialized() {
    std::lock_guard lock(g_mutex);
    return g_root != nullptr;
}

bool Runtime::IsMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

MonoDomain* Runtime::RootDomain() {
    Initialize();
    return g_root;
}

const std::vector<std::string>& Runtime::ApiAssemblies() { return g_api; }

}  // namespace Quillan::Interp
