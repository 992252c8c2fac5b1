#pragma once
// Process-wide set-up of the script runtime for the program: Mono with the
// managed API assembly, the internal calls of every bound member and of the
// engine object wrappers. Idempotent; Domain::Create works after it.

#include <string>

namespace Quillan::Core {

class ScriptRuntime {
public:
    // Path of Quillan.dll: the one set, else $QUILLAN_API_DLL when set, else
    // the build's copy, or the installed one when the build's is gone.
    static std::string ApiAssemblyPath();
    static void SetApiAssemblyPath(std::string path);
    static void Initialize();
};

}  // namespace Quillan::Core
