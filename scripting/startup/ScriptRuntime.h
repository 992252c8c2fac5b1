#pragma once
// Process-wide set-up of the script runtime for the program: Mono with the
// managed API assembly, the internal calls of every bound member and of the
// engine object wrappers. Idempotent; Domain::Create works after it.

#include <string>
#include <vector>

namespace Quillan::Core {

class ScriptRuntime {
public:
    // Path of Quillan.dll: the one set, else $QUILLAN_API_DLL when set, else
    // the first of ApiAssemblyCandidates() that exists.
    static std::string ApiAssemblyPath();
    // Where a program looks, in order: beside the executable, in
    // <executable's folder>/../share/quillan/ (an installed prefix, or the build
    // tree), then where the package the program was built against keeps it.
    static std::vector<std::string> ApiAssemblyCandidates();
    static void SetApiAssemblyPath(std::string path);
    // Starts Mono on first use; with `debugSymbols` (development with
    // symbols) its JIT leaves the blocks where the symbols put them
    // (--optimize=-branch), so a throw is reported at its own line, not at
    // the method's closing brace.
    static void Initialize(bool debugSymbols = false);
};

}  // namespace Quillan::Core
