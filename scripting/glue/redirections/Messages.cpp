// Messages to scene objects reach their script objects as well as their
// host components.
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/Log.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/PlainMembers.h"
#include "scripting/glue/redirections/Redirections.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptMethod;
using Quillan::Interp::ScriptObject;

namespace {

// Invokes a one-parameter script method with `value`, which must fit the parameter.
void InvokeWithValue(const ScriptMethod& m, MonoObject* target, MonoObject* value) {
    // The caller must have found `m` by a parameter count of 1 and pass a non-null `value`: only
    // the first parameter is read, and the class of `value` is looked up without a check.
    MonoMethodSignature* sig = mono_method_signature(m.raw());
    void* iter = nullptr;
    MonoType* p = mono_signature_get_params(sig, &iter);
    MonoClass* pk = mono_class_from_mono_type(p);
    // A reference parameter takes the object pointer itself; a value type parameter needs a
    // pointer to the raw data, set below.
    void* arg = value;
    if (mono_class_is_valuetype(pk)) {
        MonoClass* vk = mono_object_get_class(value);
        // Boxed values are not converted: an int parameter refuses a boxed long. The one exception
        // is an enum parameter, which also takes its underlying type, so an enum based on int
        // accepts a boxed int.
        if (vk != pk && !(mono_class_is_enum(pk) && mono_class_enum_basetype(pk) &&
                          mono_class_from_mono_type(mono_class_enum_basetype(pk)) == vk))
            throw std::invalid_argument("the message value (" + std::string(mono_class_get_name(vk)) +
                                        ") does not fit the parameter of " + m.name());
        arg = mono_object_unbox(value);
    } else if (!mono_object_isinst(value, pk)) {
        throw std::invalid_argument("the message value (" + std::string(mono_class_get_name(mono_object_get_class(value))) +
                                    ") does not fit the parameter of " + m.name());
    }
    void* args[] = {arg};
    m.Invoke(target, args);
}

// Whether a script object of an active object has a method the message calls.
bool HotReceives(virel::SceneObject& object, std::string_view name, MonoObject* value) {
    // The tests here mirror those of DoSendMessageOnHotCode and must change with them: the answer
    // decides whether the engine may report a missing receiver.
    if (!object.activeInHierarchy()) return false;
    for (const auto& a : AdaptorComponentsOf(object)) {
        ScriptObject s = a.script();
        if (s.IsNull()) continue;
        auto t = s.type();
        // Only name and parameter count are compared. With a value, both Hit(x) and Hit() count as
        // receivers; without one, only Hit() does. Whether the value fits is found out later, in
        // InvokeWithValue.
        if ((value && t.FindMethod(name, 1)) || t.FindMethod(name, 0)) return true;
    }
    return false;
}

// Each text ends with an open quote, which Deliver closes after the method name.
const char* Prefix(Message kind) {
    switch (kind) {
    case Message::Send: return "SendMessage方法被重定向了，会尝试调用热更+本地脚本的'";
    case Message::Upwards: return "SendMessageUpwards方法被重定向了，会尝试调用热更+本地脚本的'";
    case Message::Broadcast: return "BroadcastMessage方法被重定向了，会尝试调用热更+本地脚本的'";
    }
    return "";
}

// Arguments of the four forms: (name); (name, value); (name, options); (name, value, options).
void Deliver(CallFrame& f, Message kind, int form) {
    // The position of the options depends on the form: argument 1 in form 3, argument 2 in form 4
    // because the value comes before it. Forms 1 and 2 keep RequireReceiver.
    std::string name = Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0));
    MonoObject* value = (form == 2 || form == 4) ? f.Arg<MonoObject*>(1) : nullptr;
    auto options = virel::SendMessageOptions::RequireReceiver;
    if (form == 3) options = static_cast<virel::SendMessageOptions>(f.Arg<std::int32_t>(1));
    if (form == 4) options = static_cast<virel::SendMessageOptions>(f.Arg<std::int32_t>(2));
    bool supported = true;
    // `supported` is not read afterwards: an unsupported kind of target and one without a scene
    // object both come back as null and raise the same exception.
    auto go = NormalizeTarget(*f.domain, f.self, supported);
    if (!go) Raise("System.NullReferenceException", "the message target has no scene object");

    virel::Debug::LogWarning(Prefix(kind) + name + "'方法，如果本地没对应，会报错，可忽略");
    // A message a script object takes has a receiver: the engine's own
    // delivery must not report it as having none.
    auto plainOptions = options;
    // Only RequireReceiver makes the search for script receivers necessary, so other options skip
    // it. The search covers the same objects as the delivery: the target, then its parents or its
    // subtree according to the kind.
    if (options == virel::SendMessageOptions::RequireReceiver) {
        bool taken = HotReceives(*go, name, value);
        if (kind == Message::Upwards)
            for (virel::SceneObject* p = go->ParentObject(); p && !taken; p = p->ParentObject()) taken = HotReceives(*p, name, value);
        if (kind == Message::Broadcast)
            for (const auto& o : go->Subtree(true)) taken = taken || HotReceives(*o, name, value);
        if (taken) plainOptions = virel::SendMessageOptions::DontRequireReceiver;
    }
    // The target's script objects are served before the engine's delivery. This call stands
    // outside the try block below, so an exception here ends the whole message, while one from a
    // parent or child is only logged.
    DoSendMessageOnHotCode(*f.domain, *go, name, value, options);
    PlainMessage(*go, kind, name, value, plainOptions);
    // The walks: a failure on one object is logged and the walk goes on.
    auto deliver = [&](virel::SceneObject& o) {
        try {
            DoSendMessageOnHotCode(*f.domain, o, name, value, options);
        } catch (const std::exception& e) {
            virel::Debug::LogError(e.what());
        }
    };
    if (kind == Message::Upwards) {
        // Starts at the parent, since the target itself has been served above.
        for (virel::SceneObject* p = go->ParentObject(); p; p = p->ParentObject()) deliver(*p);
    } else if (kind == Message::Broadcast) {
        auto all = go->Subtree(true);
        // Entry 0 is the target, already served, so the walk begins at 1.
        for (std::size_t i = 1; i < all.size(); ++i) deliver(*all[i]);
    }
}

}  // namespace

void DoSendMessageOnHotCode(Domain& domain, virel::SceneObject& object, std::string_view name, MonoObject* value,
                            virel::SendMessageOptions /*options: not used*/) {
    (void)domain;
    // Tested once, before the loop: a script method that deactivates the object does not stop
    // delivery to its remaining script objects.
    if (!object.activeInHierarchy()) return;
    for (const auto& a : AdaptorComponentsOf(object)) {
        ScriptObject s = a.script();
        if (s.IsNull()) continue;
        auto t = s.type();
        // The two lookups are independent, so a class with both Hit(int) and Hit() gets both calls
        // for one message with a value. An exception from either leaves the loop, and later
        // adaptors of this object are not reached.
        if (value)
            if (ScriptMethod one = t.FindMethod(name, 1)) InvokeWithValue(one, s.get(), value);
        if (ScriptMethod none = t.FindMethod(name, 0)) none.Invoke(s.get());
    }
}

// The number in each handler's name is the form that Deliver uses to find the arguments in the
// frame.
void SendMessage_1(CallFrame& f) { Deliver(f, Message::Send, 1); }
void SendMessage_2(CallFrame& f) { Deliver(f, Message::Send, 2); }
void SendMessage_3(CallFrame& f) { Deliver(f, Message::Send, 3); }
void SendMessage_4(CallFrame& f) { Deliver(f, Message::Send, 4); }
void SendMessageUpwards_1(CallFrame& f) { Deliver(f, Message::Upwards, 1); }
void SendMessageUpwards_2(CallFrame& f) { Deliver(f, Message::Upwards, 2); }
void SendMessageUpwards_3(CallFrame& f) { Deliver(f, Message::Upwards, 3); }
void SendMessageUpwards_4(CallFrame& f) { Deliver(f, Message::Upwards, 4); }
void BroadcastMessage_1(CallFrame& f) { Deliver(f, Message::Broadcast, 1); }
void BroadcastMessage_2(CallFrame& f) { Deliver(f, Message::Broadcast, 2); }
void BroadcastMessage_3(CallFrame& f) { Deliver(f, Message::Broadcast, 3); }
void BroadcastMessage_4(CallFrame& f) { Deliver(f, Message::Broadcast, 4); }

}  // namespace Quillan::Helper::Redirect
