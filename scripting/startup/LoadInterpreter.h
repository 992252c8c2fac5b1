#pragma once
// The one place where the program hands all its bridges to a freshly created
// script domain. Runs once per domain, after the script assembly is loaded
// and before any script method runs; nothing is guarded: a failure in any
// step reaches the caller and the later steps do not run.

namespace Quillan::Interp {
class Domain;
}

namespace Quillan::Core {

class LoadInterpreter {
public:
    // The full name the generated host bindings announce themselves under.
    static constexpr const char* kGeneratedBindings = "Quillan.Generated.HostBindings";

    static void InitializeInterpreter(Quillan::Interp::Domain& appdomain);
};

}  // namespace Quillan::Core
