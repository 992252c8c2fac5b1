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
// The message, with the script stack when the setting keeps it for this level.
std::string WithStack(CallFrame& f, bool warningOrError) {
    std::string text = Quillan::Managed::Text(f.Arg<MonoObject*>(0));
    ScriptLogStack keep = ScriptLogStackSetting();
    if (keep == ScriptLogStack::Never || (keep == ScriptLogStack::WarningsAndErrors && !warningOrError)) return text;
    return text + std::string(kStackTraceBanner) + f.domain->StackTrace();
}
}  // namespace

ScriptLogStack& ScriptLogStackSetting() {
    static ScriptLogStack setting = ScriptLogStack::Always;
    return setting;
}

void Log(CallFrame& f) { virel::Debug::Log(WithStack(f, false)); }
void LogWarning(CallFrame& f) { virel::Debug::LogWarning(WithStack(f, true)); }
void LogError(CallFrame& f) { virel::Debug::LogError(WithStack(f, true)); }
void Print(CallFrame& f) { Quillan::Core::Log::PrintText(WithStack(f, false)); }
void PrintWarning(CallFrame& f) { Quillan::Core::Log::PrintWarningText(WithStack(f, true)); }
void PrintError(CallFrame& f) { Quillan::Core::Log::PrintErrorText(WithStack(f, true)); }

void Deserialize_1(CallFrame& f) {
    f.Return<MonoObject*>(PlainDeserialize(*f.domain, f.Arg<MonoObject*>(0), f.Arg<MonoObject*>(1)));
}

// Argument 0 is the type and argument 1 the stream, the same layout as Deserialize_1.
void Deserialize_2(CallFrame& f) {
    // The generic argument, given to the serialiser as its reflection type.
    f.Return<MonoObject*>(PlainDeserialize(*f.domain, f.Arg<MonoObject*>(0), f.Arg<MonoObject*>(1)));
}

}  // namespace Quillan::Helper::Redirect
