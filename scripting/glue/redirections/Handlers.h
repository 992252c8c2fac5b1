#pragma once
// The handlers of the redirection table and what they share (internal to
// scripting/glue/redirections/). Each takes its arguments from the call frame: for an
// instance member the target is `self`; for a generic form argument 0 is the
// type argument (a System.Type) and the declared parameters follow.

#include <string>
#include <string_view>

#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/Redirection.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::CallFrame;

// Raises `typeName` with `message` in the script caller.
[[noreturn]] inline void Raise(const std::string& typeName, const std::string& message) {
    throw Quillan::Interp::ScriptException(typeName, message, "", typeName + ": " + message);
}

// True when `object`'s class comes from a script assembly of the domain.
bool IsScriptObject(Quillan::Interp::Domain& domain, MonoObject* object);
// A handler's target as a scene object: a scene object itself, a host
// component's scene object, a script object's through FindGOFromHotClass.
// `supported` is false for any other kind (the result is then null).
virel::Ref<virel::SceneObject> NormalizeTarget(Quillan::Interp::Domain& domain, MonoObject* target, bool& supported);
// Clears the engine-object pointer a field-by-field copy took over from its
// original (each wrapper owns its own).
void ClearHost(MonoObject* copy);
// Raises the null-reference failure unless `object` is a live scene object.
virel::SceneObject& RequireSceneObject(MonoObject* object, const char* what);

// Components (AddComponent, GetComponent forms)
void AddComponent(CallFrame& f);
void AddComponent2(CallFrame& f);
void GetComponent(CallFrame& f);
void GetComponent_1(CallFrame& f);
// Messages
void SendMessage_1(CallFrame& f);
void SendMessage_2(CallFrame& f);
void SendMessage_3(CallFrame& f);
void SendMessage_4(CallFrame& f);
void SendMessageUpwards_1(CallFrame& f);
void SendMessageUpwards_2(CallFrame& f);
void SendMessageUpwards_3(CallFrame& f);
void SendMessageUpwards_4(CallFrame& f);
void BroadcastMessage_1(CallFrame& f);
void BroadcastMessage_2(CallFrame& f);
void BroadcastMessage_3(CallFrame& f);
void BroadcastMessage_4(CallFrame& f);
// Logs
void Log(CallFrame& f);
void LogWarning(CallFrame& f);
void LogError(CallFrame& f);
void Print(CallFrame& f);
void PrintWarning(CallFrame& f);
void PrintError(CallFrame& f);
// Delayed invocation
void Invoke_1(CallFrame& f);
void InvokeRepeating_2(CallFrame& f);
void CancelInvoke_3(CallFrame& f);
void CancelInvoke_4(CallFrame& f);
void IsInvoking_5(CallFrame& f);
void IsInvoking_6(CallFrame& f);
// Deserialisation
void Deserialize_1(CallFrame& f);
void Deserialize_2(CallFrame& f);
// Clones: the generic forms for scene objects, the plain forms, the rest.
void Instantiate_7(CallFrame& f);
void Instantiate_8(CallFrame& f);
void Instantiate_9(CallFrame& f);
void Instantiate_10(CallFrame& f);
void Instantiate_11(CallFrame& f);
void Instantiate_12(CallFrame& f);
void Instantiate_13(CallFrame& f);
void Instantiate_14(CallFrame& f);
void Instantiate_15(CallFrame& f);
void Instantiate_16(CallFrame& f);
void Instantiate_17(CallFrame& f);

// The clone handler of an "Instantiate" member by its parameter list (after
// the type argument of a generic form): 12-16 for the five known forms, 17
// for anything else.
Quillan::Interp::HandlerFn InstantiateHandlerFor(const std::vector<std::string>& params);
// The number (12-17) of that handler.
int InstantiateNumberFor(const std::vector<std::string>& params);
// A clone handler of number 7-16 that uses `records` (17 for any other).
Quillan::Interp::Handler CloneHandlerWith(int number, const CloneRecords& records);

}  // namespace Quillan::Helper::Redirect
