#pragma once
// The program's own native-call redirections (registration step 2): adding,
// finding and cloning script components, messages to script objects,
// delayed calls of script methods, script logs with the script stack, and
// deserialisation into script types. Registered before everything else that
// covers the same members, so they win over the generated host bindings.

#include <cstddef>
#include <memory>
#include <string_view>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Redirection.h"
#include "scripting/runtime/ScriptObject.h"
#include "scripting/runtime/ScriptType.h"

namespace Quillan::Helper::Redirect {

// The 50 rows of the redirection table, in order, with the domain.
void Register(Quillan::Interp::Domain& domain);
// Declares the members of the generic forms and registers their internal
// calls (once per process; the script runtime's set-up calls it).
void RegisterInternalCalls();

// The text appended, with the script stack, to every script log line.
inline constexpr std::string_view kStackTraceBanner = "\n\n==========Tendrel StackTrace==========\n";
// Which script log lines carry the script stack (log volume): every one (the
// default), warnings and errors only, or none.
enum class ScriptLogStack { Always, WarningsAndErrors, Never };
// The process-wide choice; the client sets it from its settings.
ScriptLogStack& ScriptLogStackSetting();
// Appended to a script class's full name when it has nothing to activate it.
inline constexpr std::string_view kNoAwake = "不包含Awake方法，无法激活，已跳过";
inline constexpr std::string_view kUnsupportedInstantiate = "Quillan不支持这种Instantiate";

// ---- shared operations ---------------------------------------------------------------

// Adds a component of `type` to `object`: a host type through the engine, a
// script type as a new script object inside an adaptor component (the
// result; its Awake and enable callback have run when the object is active).
MonoObject* DoAddComponent(const Quillan::Interp::ScriptType& type, virel::SceneObject& object,
                           Quillan::Interp::Domain& domain);
// The component (or script object) of `type` on `object`. Null if none.
MonoObject* DoGetComponent(const Quillan::Interp::ScriptType& type, virel::SceneObject& object,
                           Quillan::Interp::Domain& domain);

// Keys of the generic component lookups; the frame carries typeof(T) as
// argument 0. A layer above may wrap their handlers (RedirectionTable::Wrap).
inline constexpr const char* kGetComponentT = "Virel.SceneObject::GetComponent<T>()";
inline constexpr const char* kComponentGetComponentT = "Virel.Component::GetComponent<T>()";
// What a generic lookup's frame asks for: the target's scene object (null
// when the target has none or is of a kind the lookups do not support; the
// lookup handler itself reports that) and the type argument.
struct LookupRequest {
    virel::Ref<virel::SceneObject> object;
    Quillan::Interp::ScriptType type;
};
LookupRequest LookupRequestOf(Quillan::Interp::CallFrame& f);
// The script object of the first adaptor component of `object` whose script
// class is `type` or derives from it.
Quillan::Interp::ScriptObject GetComp(const Quillan::Interp::ScriptType& type, const virel::SceneObject& object);
// The scene object of a script behaviour's host counterpart; null for a
// script class not deriving from the behaviour component.
virel::Ref<virel::SceneObject> FindGOFromHotClass(MonoObject* script);

// What a clone call was given, normalised.
struct CloneSource {
    virel::Ref<virel::SceneObject> object;    // the scene object to clone
    Quillan::Interp::ScriptType scriptType;   // set when the source was a script object
    virel::Ref<virel::Component> component;  // set when the source was a host component
};
CloneSource SetGOForInstantiate(Quillan::Interp::Domain& domain, MonoObject* source);
// What a layer above does with a clone's class records, at the points the
// clone handlers leave for it; the domain's own clone handlers leave them
// empty. Unset members are skipped.
struct CloneRecords {
    // A clone that got no copies of script objects, and a prefab's new tree.
    void (*uncopied)(virel::SceneObject& clone) = nullptr;
    // Before the clone's adaptor components get their copies.
    void (*beforeCopies)(virel::SceneObject& clone) = nullptr;
    // After the copies woke up.
    void (*afterCopies)(virel::SceneObject& source, virel::SceneObject& clone) = nullptr;
};
// Puts clone handlers that use `records` in place of the domain's own ones
// (the generic and plain "Instantiate" forms the table covers).
void UseCloneRecords(Quillan::Interp::Domain& domain, const CloneRecords& records);

// Gives the clone's adaptor components copies of the source's script objects,
// with `records`' steps around them. Returns the clone's copy of a script
// object of `scriptType` when one is given (and found), else the clone.
MonoObject* DoInstantiate(virel::SceneObject& source, const virel::Ref<virel::SceneObject>& clone,
                          Quillan::Interp::Domain& domain, const Quillan::Interp::ScriptType& scriptType,
                          const CloneRecords& records = {});

// Delivers a message to the script objects of an active scene object: the
// one-parameter method of that name with `value` (when given), then the
// parameterless one.
void DoSendMessageOnHotCode(Quillan::Interp::Domain& domain, virel::SceneObject& object, std::string_view name,
                            MonoObject* value, virel::SendMessageOptions options);

// ---- delayed invocation ----------------------------------------------------------------

// Pending delayed calls of script methods, keyed by the method alone (two
// objects of one class scheduling the same method share one entry).
struct InvokeState {
    // Entries of the one-shot and repeating maps.
    static std::size_t InvokeEntries();
    static std::size_t InvokeRepeatingEntries();
    // Invocation routines still running (waiting or repeating).
    static std::size_t Routines();
};

}  // namespace Quillan::Helper::Redirect
