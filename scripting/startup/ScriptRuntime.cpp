#include "scripting/startup/ScriptRuntime.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/Runtime.h"
#include "scripting/startup/ScriptDebugger.h"
#include "scripting/glue/Marshal.h"

// Defined by the package location source that a program built against the
// installed package (or against the source tree with add_subdirectory)
// compiles in through Quillan::startup; absent in Quillan's own programs.
extern "C" __attribute__((weak)) const char* quillan_package_api_assembly();

namespace Quillan::Core {
namespace {
std::string g_path;

bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}
}  // namespace

std::vector<std::string> ScriptRuntime::ApiAssemblyCandidates() {
    std::vector<std::string> candidates;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Shipped beside the program, or in the prefix the program is installed
        // in (the build tree has the same layout: build/bin, build/share/quillan).
        candidates.push_back((exe.parent_path() / "Quillan.dll").string());
        candidates.push_back((exe.parent_path().parent_path() / "share" / "quillan" / "Quillan.dll").string());
    }
    if (quillan_package_api_assembly) candidates.emplace_back(quillan_package_api_assembly());
    return candidates;
}

std::string ScriptRuntime::ApiAssemblyPath() {
    if (!g_path.empty()) return g_path;
    if (const char* env = std::getenv("QUILLAN_API_DLL"); env && *env) return env;
    const std::vector<std::string> candidates = ApiAssemblyCandidates();
    for (const std::string& candidate : candidates)
        if (IsFile(candidate)) return candidate;
    // Nothing there: the loader's error then names the usual place.
    return candidates.size() > 1 ? candidates[1] : "Quillan.dll";
}

void ScriptRuntime::SetApiAssemblyPath(std::string path) { g_path = std::move(path); }

void ScriptRuntime::Initialize(bool debugSymbols) {
    if (!Quillan::Interp::Runtime::IsInitialized()) {
        ScriptDebugger::Announce();
        // The JIT's branch optimisation moves a throw's block behind the
        // method's last line; without it the symbols name the throw's own
        // line. (mono_jit_parse_options refuses "--debug=mdb-optimizations",
        // which would do the same and more, and ends the process on it.)
        if (debugSymbols) Quillan::Interp::Runtime::AddStartOption("--optimize=-branch");
    }
    Quillan::Interp::Runtime::Initialize({{ApiAssemblyPath()}});
    Quillan::Managed::RegisterInternalCalls();
    Quillan::Interp::HostObjects::RegisterInternalCalls();
    Quillan::Helper::Redirect::RegisterInternalCalls();
}

}  // namespace Quillan::Core
