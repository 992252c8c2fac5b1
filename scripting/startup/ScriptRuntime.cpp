#include "scripting/startup/ScriptRuntime.h"

#include <cstdlib>
#include <filesystem>

#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/Runtime.h"
#include "scripting/startup/ScriptDebugger.h"
#include "scripting/glue/Marshal.h"

#ifndef QUILLAN_DEFAULT_API_DLL
#define QUILLAN_DEFAULT_API_DLL "Quillan.dll"
#endif
#ifndef QUILLAN_INSTALLED_API_DLL
#define QUILLAN_INSTALLED_API_DLL QUILLAN_DEFAULT_API_DLL
#endif

namespace Quillan::Core {
namespace {
std::string g_path;
}

std::string ScriptRuntime::ApiAssemblyPath() {
    if (!g_path.empty()) return g_path;
    if (const char* env = std::getenv("QUILLAN_API_DLL"); env && *env) return env;
    // A program linked against an installed package may outlive the build tree.
    std::error_code ec;
    if (!std::filesystem::exists(QUILLAN_DEFAULT_API_DLL, ec) && std::filesystem::exists(QUILLAN_INSTALLED_API_DLL, ec))
        return QUILLAN_INSTALLED_API_DLL;
    return QUILLAN_DEFAULT_API_DLL;
}

void ScriptRuntime::SetApiAssemblyPath(std::string path) { g_path = std::move(path); }

void ScriptRuntime::Initialize() {
    if (!Quillan::Interp::Runtime::IsInitialized()) ScriptDebugger::Announce();
    Quillan::Interp::Runtime::Initialize({{ApiAssemblyPath()}});
    Quillan::Managed::RegisterInternalCalls();
    Quillan::Interp::HostObjects::RegisterInternalCalls();
    Quillan::Helper::Redirect::RegisterInternalCalls();
}

}  // namespace Quillan::Core
