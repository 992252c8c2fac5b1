#pragma once
// The process-wide Mono runtime. Initialised once on first use, on the thread
// that becomes the script main thread; it is never shut down (Mono cannot be
// started twice in one process).

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

struct RuntimeOptions {
    // Assemblies loaded into every new domain before a script assembly, so the
    // script's references to them resolve (the managed API assembly).
    std::vector<std::string> apiAssemblies;
};

class Runtime {
public:
    // Starts Mono on first call (thread suspension "preemptive", mdb symbols
    // enabled) and adds the API assemblies of `options` to those of earlier calls.
    static void Initialize(const RuntimeOptions& options = {});
    // Mono command-line options (the soft debugger agent, ...) applied when
    // Mono starts, through mono_jit_parse_options; throws std::logic_error
    // once it has started.
    static void SetStartOptions(std::vector<std::string> options);
    // Adds one option to those (once); throws std::logic_error once Mono has started.
    static void AddStartOption(std::string option);
    // The largest managed heap, in bytes, applied when Mono starts (its
    // collector's max-heap-size): past it script code gets
    // OutOfMemoryException instead of the system ending the process. 0 (the
    // default) is a quarter of the device's memory; throws std::logic_error
    // once Mono has started.
    static void SetHeapLimit(std::uint64_t bytes);
    static std::uint64_t HeapLimit();
    // Asks Mono to interrupt the script main thread (a ThreadAbortException
    // raised where it runs managed code, even in a loop without calls), from
    // any thread. False when Mono has not started.
    static bool InterruptMainThread();
    static bool IsInitialized();
    // Whether the calling thread is the one that started Mono (the script
    // main thread, the engine's main thread in the program).
    static bool IsMainThread();
    static MonoDomain* RootDomain();
    static const std::vector<std::string>& ApiAssemblies();
    // (Other threads attach for a scope through ScopedMonoThread.)
};

}  // namespace Quillan::Interp
