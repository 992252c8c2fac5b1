// The redirection table of the program (registration step 2), in its order,
// and the internal calls of the generic forms.
#include <algorithm>

#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "engine/Math.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/PlainMembers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::Domain;
using Quillan::Interp::HandlerFn;
using Quillan::Interp::MemberId;
using Quillan::Interp::Members;
using Quillan::Interp::ScriptType;

namespace {

// Keys of the generic forms: the generic method's name with "<T>" and its
// declared parameters; the frame carries typeof(T) as argument 0.
constexpr const char* kAddComponentT = "Virel.SceneObject::AddComponent<T>()";
// The index is the form's number throughout: entry i is declared into g_ids.instantiate[i], runs
// PlainInstantiateT<i> and is handled by number 7 + i. Entry 3, with position and rotation, thus
// goes with IcInstantiateT4, PlainInstantiateT<3> and Instantiate_10. Moving one entry means
// moving all of these with it.
constexpr const char* kInstantiateT[5] = {
    "Virel.Object::Instantiate<T>(T)",
    "Virel.Object::Instantiate<T>(T,Virel.Transform)",
    "Virel.Object::Instantiate<T>(T,Virel.Transform,bool)",
    "Virel.Object::Instantiate<T>(T,Virel.Vector3,Virel.Quaternion)",
    "Virel.Object::Instantiate<T>(T,Virel.Vector3,Virel.Quaternion,Virel.Transform)",
};
constexpr const char* kDeserializeT = "Quillan.Proto.Serializer::Deserialize<T>(System.IO.Stream)";

// The member ids that the internal calls put into their frames. They stay 0 until
// RegisterInternalCalls has declared the keys.
struct GenericIds {
    MemberId addComponent = 0, getComponent = 0, componentGetComponent = 0, instantiate[5] = {}, deserialize = 0;
};
GenericIds g_ids;

// ---- plain behaviour of the generic forms (a domain without the program's redirections)

void PlainAddComponentT(CallFrame& f) {
    auto go = Quillan::Interp::HostObject<virel::SceneObject>(f.self);
    f.Return<MonoObject*>(PlainAddComponent(*f.domain, *go, f.Arg<MonoObject*>(0)));
}
// Serves both the scene object's and the component's generic form. The host is tried as a scene
// object first and then as a component, whose own scene object is searched instead.
void PlainGetComponentT(CallFrame& f) {
    auto host = Quillan::Interp::HostObjects::Get(f.self);
    auto go = std::dynamic_pointer_cast<virel::SceneObject>(host);
    if (!go)
        if (auto c = std::dynamic_pointer_cast<virel::Component>(host)) go = c->sceneObjectRef();
    // A destroyed host gives null from Get, so both casts fail and go is still empty here. The
    // exception does not reach the script as a C++ one: Run catches it.
    if (!virel::Alive(go)) throw virel::MissingReferenceException("the engine object has been destroyed");
    f.Return<MonoObject*>(PlainGetComponentOfType(*f.domain, *go, Quillan::Managed::ClassOf(f.Arg<MonoObject*>(0))));
}
// Form is the index into kInstantiateT. Argument 0 is typeof(T), so the original is argument 1 and
// the declared parameters after it start at 2.
template <int Form>
void PlainInstantiateT(CallFrame& f) {
    auto original = Quillan::Interp::HostObject<virel::Object>(f.Arg<MonoObject*>(1));
    // Gives null for a null argument, a destroyed object and an object that is not a transform.
    // That is the same value form 0 passes for no parent.
    auto parentAt = [&](int i) {
        auto t = std::dynamic_pointer_cast<virel::Transform>(Quillan::Interp::HostObjects::Get(f.Arg<MonoObject*>(i)));
        return t.get();
    };
    virel::Ref<virel::Object> r;
    // Each test is made at compile time, so an instantiation contains just the reads of its own
    // arguments. Form 0 has a frame of two arguments and must not read a third.
    if constexpr (Form == 0) r = PlainInstantiate(original, nullptr, false);
    if constexpr (Form == 1) r = PlainInstantiate(original, parentAt(2), false);
    if constexpr (Form == 2) r = PlainInstantiate(original, parentAt(2), f.Arg<MonoBoolean>(3) != 0);
    if constexpr (Form == 3) r = PlainInstantiate(original, f.Arg<virel::Vector3>(2), f.Arg<virel::Quaternion>(3), nullptr);
    if constexpr (Form == 4)
        r = PlainInstantiate(original, f.Arg<virel::Vector3>(2), f.Arg<virel::Quaternion>(3), parentAt(4));
    // Wrap returns the clone's existing wrapper in this domain if it has one, and null for a null
    // clone.
    f.Return<MonoObject*>(Quillan::Interp::HostObjects::Wrap(*f.domain, r));
}
void PlainDeserializeT(CallFrame& f) {
    f.Return<MonoObject*>(PlainDeserialize(*f.domain, f.Arg<MonoObject*>(0), f.Arg<MonoObject*>(1)));
}

// Runs the domain's handler of the member, or the plain behaviour when it has none.
void Run(CallFrame& f, HandlerFn plain) {
    Domain* d = Domain::Current();
    // The table is looked up for each call in the calling thread's current domain, so the same
    // internal call can be redirected in one domain and run plainly in another.
    if (d && d->redirections().IsRegistered(f.member)) {
        Quillan::Interp::Dispatch(f);
        return;
    }
    if (!d) {
        Quillan::Interp::Dispatch(f);  // reports the missing domain as Dispatch does
        return;
    }
    // Dispatch's failure handling, around the plain behaviour.
    f.domain = d;
    // A C++ exception must not unwind into the managed code that made the internal call, so
    // whatever the plain behaviour throws stops here and is passed on through Mono's side.
    try {
        plain(f);
    } catch (...) {
        Quillan::Interp::RaiseEscapedException();
    }
}

// ---- the internal calls ----------------------------------------------------------------

MonoObject* IcAddComponentT(MonoObject* self, MonoObject* type) {
    // The frame takes the address of each argument's slot, not its value. The slots are this
    // function's own parameters, so the frame must not outlive the call. The handler's Return
    // writes into r, which stays null if nothing is returned.
    void* args[] = {&type};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.addComponent, self, args, 1, &r);
    Run(f, &PlainAddComponentT);
    return r;
}
MonoObject* IcGetComponentT(MonoObject* self, MonoObject* type) {
    void* args[] = {&type};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.getComponent, self, args, 1, &r);
    Run(f, &PlainGetComponentT);
    return r;
}
// Shares the plain behaviour with the scene object's form but carries its own member id, so a
// domain can redirect the two separately.
MonoObject* IcComponentGetComponentT(MonoObject* self, MonoObject* type) {
    void* args[] = {&type};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.componentGetComponent, self, args, 1, &r);
    Run(f, &PlainGetComponentT);
    return r;
}
// The generic clone forms are static, so self is null, and type comes before the declared
// parameters as argument 0.
MonoObject* IcInstantiateT1(MonoObject* type, MonoObject* original) {
    void* args[] = {&type, &original};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.instantiate[0], nullptr, args, 2, &r);
    Run(f, &PlainInstantiateT<0>);
    return r;
}
MonoObject* IcInstantiateT2(MonoObject* type, MonoObject* original, MonoObject* parent) {
    void* args[] = {&type, &original, &parent};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.instantiate[1], nullptr, args, 3, &r);
    Run(f, &PlainInstantiateT<1>);
    return r;
}
MonoObject* IcInstantiateT3(MonoObject* type, MonoObject* original, MonoObject* parent, MonoBoolean world) {
    // The slot of world is one MonoBoolean wide, and PlainInstantiateT<2> reads argument 3 with
    // that same type. Reading it as a wider type would take in neighbouring bytes.
    void* args[] = {&type, &original, &parent, &world};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.instantiate[2], nullptr, args, 4, &r);
    Run(f, &PlainInstantiateT<2>);
    return r;
}
MonoObject* IcInstantiateT4(MonoObject* type, MonoObject* original, virel::Vector3* position,
                            virel::Quaternion* rotation) {
    // position and rotation arrive as pointers to the structs and so already are slot addresses.
    // Taking their address again would make the handler read pointer bytes as coordinates.
    void* args[] = {&type, &original, position, rotation};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.instantiate[3], nullptr, args, 4, &r);
    Run(f, &PlainInstantiateT<3>);
    return r;
}
MonoObject* IcInstantiateT5(MonoObject* type, MonoObject* original, virel::Vector3* position,
                            virel::Quaternion* rotation, MonoObject* parent) {
    // Both kinds of argument meet here: the object references are passed by the address of the
    // parameter, the two structs by the pointer received.
    void* args[] = {&type, &original, position, rotation, &parent};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.instantiate[4], nullptr, args, 5, &r);
    Run(f, &PlainInstantiateT<4>);
    return r;
}
MonoObject* IcDeserializeT(MonoObject* type, MonoObject* stream) {
    void* args[] = {&type, &stream};
    MonoObject* r = nullptr;
    CallFrame f(nullptr, g_ids.deserialize, nullptr, args, 2, &r);
    Run(f, &PlainDeserializeT);
    return r;
}

// Takes a function of any signature, and the cast to void* drops that signature. Nothing checks it
// against the managed declaration, so parameter order, by-reference structs and the width of a
// bool must be kept equal by hand.
template <class F>
void Ic(const char* name, F* fn) {
    mono_add_internal_call(name, reinterpret_cast<void*>(fn));
}

}  // namespace

void RegisterInternalCalls() {
    // The initialiser of a local static runs once per process, even if several threads arrive
    // together. Internal calls belong to the process and not to a domain, so later domains skip
    // this. The ids are declared before the calls are added, so a call cannot arrive while its id
    // is still 0.
    static const bool done = [] {
        g_ids.addComponent = Members::Declare(kAddComponentT, false);
        g_ids.getComponent = Members::Declare(kGetComponentT, false);
        g_ids.componentGetComponent = Members::Declare(kComponentGetComponentT, false);
        // The flag is true for the static members, whose internal calls pass a null self, and
        // false for the three instance members above.
        for (int i = 0; i < 5; ++i) g_ids.instantiate[i] = Members::Declare(kInstantiateT[i], true);
        g_ids.deserialize = Members::Declare(kDeserializeT, true);
        Ic("Virel.SceneObject::__AddComponentT", IcAddComponentT);
        Ic("Virel.SceneObject::__GetComponentT", IcGetComponentT);
        Ic("Virel.Component::__GetComponentT", IcComponentGetComponentT);
        Ic("Virel.Object::__InstantiateT1", IcInstantiateT1);
        Ic("Virel.Object::__InstantiateT2", IcInstantiateT2);
        Ic("Virel.Object::__InstantiateT3", IcInstantiateT3);
        Ic("Virel.Object::__InstantiateT4", IcInstantiateT4);
        Ic("Virel.Object::__InstantiateT5", IcInstantiateT5);
        Ic("Quillan.Proto.Serializer::__DeserializeT", IcDeserializeT);
        return true;
    }();
    (void)done;
}

// Fills the table of this one domain; a domain that never comes through here keeps the plain
// behaviour for its generic forms. The internal calls come first because they declare the generic
// keys used below.
void Register(Domain& domain) {
    RegisterInternalCalls();
    auto& table = domain.redirections();
    auto add = [&](std::string_view key, HandlerFn handler) { table.Register(key, handler); };
    // 1-6: adding and finding components.
    add(kAddComponentT, &AddComponent);
    add("Virel.SceneObject::AddComponent(System.Type)", &AddComponent2);
    add(kGetComponentT, &GetComponent);
    add(kComponentGetComponentT, &GetComponent);
    add("Virel.SceneObject::GetComponent(string)", &GetComponent_1);
    add("Virel.Component::GetComponent(string)", &GetComponent_1);
    // 7-30: the three message members in four forms, on scene objects and components.
    struct MessageRow {
        const char* name;
        HandlerFn forms[4];
    };
    // The handlers of a row stand in the order of the parameter lists in forms below, as the loop
    // pairs the two by index.
    const MessageRow messages[] = {
        {"SendMessage", {&SendMessage_1, &SendMessage_2, &SendMessage_3, &SendMessage_4}},
        {"SendMessageUpwards", {&SendMessageUpwards_1, &SendMessageUpwards_2, &SendMessageUpwards_3, &SendMessageUpwards_4}},
        {"BroadcastMessage", {&BroadcastMessage_1, &BroadcastMessage_2, &BroadcastMessage_3, &BroadcastMessage_4}},
    };
    const char* forms[4] = {"(string)", "(string,object)", "(string,Virel.SendMessageOptions)",
                            "(string,object,Virel.SendMessageOptions)"};
    // Two owners, three messages and four forms give the 24 entries 7 to 30. For Virel.Component,
    // SendMessageUpwards and i = 1, the key is
    // "Virel.Component::SendMessageUpwards(string,object)" and the handler SendMessageUpwards_2.
    for (const char* owner : {"Virel.SceneObject", "Virel.Component"})
        for (const auto& row : messages)
            for (int i = 0; i < 4; ++i) add(std::string(owner) + "::" + row.name + forms[i], row.forms[i]);
    // 31-36: the engine log and the log facade.
    add("Virel.Debug::Log(object)", &Log);
    add("Virel.Debug::LogWarning(object)", &LogWarning);
    add("Virel.Debug::LogError(object)", &LogError);
    add("Quillan.Core.Log::Print(object)", &Print);
    add("Quillan.Core.Log::PrintWarning(object)", &PrintWarning);
    add("Quillan.Core.Log::PrintError(object)", &PrintError);
    // 37-42: delayed invocation.
    add("Virel.Behaviour::Invoke(string,float)", &Invoke_1);
    add("Virel.Behaviour::InvokeRepeating(string,float,float)", &InvokeRepeating_2);
    add("Virel.Behaviour::CancelInvoke()", &CancelInvoke_3);
    add("Virel.Behaviour::CancelInvoke(string)", &CancelInvoke_4);
    add("Virel.Behaviour::IsInvoking()", &IsInvoking_5);
    add("Virel.Behaviour::IsInvoking(string)", &IsInvoking_6);
    // 43-44: deserialisation.
    add("Quillan.Proto.Serializer::Deserialize(System.Type,System.IO.Stream)", &Deserialize_1);
    add(kDeserializeT, &Deserialize_2);
    // 45-49: the generic clone forms.
    const HandlerFn generic[5] = {&Instantiate_7, &Instantiate_8, &Instantiate_9, &Instantiate_10, &Instantiate_11};
    for (int i = 0; i < 5; ++i) add(kInstantiateT[i], generic[i]);
    // 50-: every other member named "Instantiate", by its parameter list.
    for (MemberId id : Members::Named("Virel.Object", "Instantiate"))
        table.Register(id, InstantiateHandlerFor(Members::Info(id).params));
}

// Replaces the clone handlers of a domain by ones that use the given records. The generic forms
// get their number from their position and the remaining ones from their parameter list, so the
// two groups are walked separately.
void UseCloneRecords(Domain& domain, const CloneRecords& records) {
    auto& table = domain.redirections();
    auto use = [&](MemberId id, int number) {
        if (number > 16) return;  // the unsupported forms raise either way
        // The handler passed in is ignored: the new one stands in its place and does not call it.
        table.Wrap(id, [&](Quillan::Interp::Handler) { return CloneHandlerWith(number, records); });
    };
    std::vector<MemberId> generic;
    for (int i = 0; i < 5; ++i)
        if (auto id = Members::Find(kInstantiateT[i])) {
            // Entry 2, with parent and bool, becomes number 9, matching Instantiate_9 in Register.
            // The id is remembered so that the loop by name does not number it a second time from
            // its parameters.
            use(*id, 7 + i);
            generic.push_back(*id);
        }
    for (MemberId id : Members::Named("Virel.Object", "Instantiate"))
        if (std::find(generic.begin(), generic.end(), id) == generic.end())
            use(id, InstantiateNumberFor(Members::Info(id).params));
}

}  // namespace Quillan::Helper::Redirect
