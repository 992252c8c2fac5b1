// Script log lines carry the script stack; deserialisation accepts script types.
#include "core/Log.h"
#include "engine/Log.h"
#include "scripting/glue/proto/ProtoSerializer.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/PlainMembers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Helper::Redirect {

namespace {
// Text of argument 0 comes first, then the banner, then the trace of the domain the call came
// from. The six log handlers below share this layout, so a change here alters every one of them.
std::string WithStack(CallFrame& f) {
    return Quillan::Managed::Text(f.Arg<MonoObject*>(0)) + std::string(kStackTraceBanner) + f.domain->StackTrace();
}
}  // namespace

// The Log forms hand the text to the engine's debug log, the Print forms further down to the core
// log; the text built is the same.
void Log(CallFrame& f) { virel::Debug::Log(WithStack(f)); }
void LogWarning(CallFrame& f) { virel::Debug::LogWarning(WithStack(f)); }
void LogError(CallFrame& f) { virel::Debug::LogError(WithStack(f)); }
void Print(CallFrame& f) { Quillan::Core::Log::PrintText(WithStack(f)); }
void PrintWarning(CallFrame& f) { Quillan::Core::Log::PrintWarningText(WithStack(f)); }
void PrintError(CallFrame& f) { Quillan::Core::Log::PrintErrorText(WithStack(f)); }

void Deserialize_1(CallFrame& f) {
    f.Return<MonoObject*>(PlainDeserialize(*f.domain, f.Arg<MonoObject*>(0), f.Arg<MonoObject*>(1)));
}

// Argument 0 is the type and argument 1 the stream, the same layout as Deserialize_1.
void Deserialize_2(CallFrame& f) {
    // The generic argument, given to the serialiser as its reflection type.
    f.Return<MonoObject*>(PlainDeserialize(*f.domain, f.Arg<MonoObject*>(0), f.Arg<MonoObject*>(1)));
}

}  // namespace Quillan::Helper::Redirect
