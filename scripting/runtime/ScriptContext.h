#pragma once
// The main thread's synchronisation context for script code: awaited script
// work continues on the engine's frame loop. The context itself is managed
// (Quillan.Core.FrameSynchronizationContext); the host installs it on the
// main thread of a domain and drains it once per frame.

#include <memory>
#include <string>
#include <vector>

namespace Quillan::Interp {
class Domain;
class ScriptObject;
}

namespace Quillan::Core {

class ScriptContext {
public:
    // Installs the context in `domain` and drains it once per frame from now
    // on, as long as the domain lives (earlier domains included).
    static void Attach(Quillan::Interp::Domain& domain);
    // Runs what the scripts of every live attached domain posted; failures are written to
    // the engine log at exception level as unhandled errors.
    static void Drain();
    // Hands a script failure to the context, to be reported at the next drain.
    static void Raise(Quillan::Interp::Domain& domain, const std::string& typeName, const std::string& message);
};

}  // namespace Quillan::Core
