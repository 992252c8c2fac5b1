/*
 * Converts script delegates into std::function objects, chosen by the delegate's exact type name.
 * Each table entry pairs such a name with a converter, which checks the delegate against that name
 * and returns a callable of a fixed C++ signature inside a std::any. Calling the result invokes
 * the delegate at once on the calling thread. In most entries a script exception passes to that
 * caller, while the asynchronous form hands it to ScriptContext.
 */
#include "scripting/glue/helpers/DelegateConvertors.h"

#include <cstdint>

#include <mono/metadata/object.h>

#include "scripting/runtime/ScriptContext.h"
#include "scripting/runtime/ScriptDelegate.h"

namespace Quillan::Helper {

using Quillan::Interp::ScriptDelegate;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;

// Goes from the object's class to its System.Type object and takes the text of that, which gives
// generic types the form used in the table, such as System.Action`1[System.Int64]. A null object
// gives an empty string.
std::string ReflectionName(const ScriptObject& object) {
    MonoObject* o = object.get();
    if (!o) return {};
    MonoType* t = mono_class_get_type(mono_object_get_class(o));
    return Quillan::Interp::ToText(reinterpret_cast<MonoObject*>(mono_type_get_object(mono_object_get_domain(o), t)));
}

namespace {
// Compares whole names, so a delegate type with the same signature but another name is refused. A
// null delegate has an empty name and is refused as well.
void CheckType(const ScriptObject& d, const std::string& expected) {
    std::string actual = ReflectionName(d);
    if (actual != expected)
        throw ScriptException("System.InvalidCastException",
                              "a delegate of type " + actual + " cannot convert to " + expected, "", "");
}

// A converter to std::function<R(A...)> for delegates of exactly `type`.
template <class R, class... A>
DelegateConvertorEntry Forward(std::string type) {
    // The name is captured by value because the entry outlives this call. The std::any holds
    // exactly std::function<R(A...)>, and std::any_cast succeeds only with that same type, without
    // converting arguments or result.
    return {type, [type](const ScriptObject& d) -> std::any {
                CheckType(d, type);
                ScriptDelegate sd(d);
                // Holds its own copy of the delegate, so the function stays callable after the
                // object passed in has gone. Nothing is caught here: the caller must be ready for
                // a ScriptException.
                return std::function<R(A...)>([sd](A... a) -> R { return sd.Call<R, A...>(a...); });
            }};
}

// The asynchronous wrapper: the script action runs at once on the calling
// thread; a failure does not reach the engine's event dispatch but is
// reported afterwards through the main thread's synchronisation context.
DelegateConvertorEntry ForwardAsync(std::string type) {
    return {type, [type](const ScriptObject& d) -> std::any {
                CheckType(d, type);
                ScriptDelegate sd(d);
                return std::function<void()>([sd] {
                    try {
                        sd.Call<void>();
                    } catch (const ScriptException& e) {
                        // No domain is passed to a converter, so it is taken from the delegate
                        // itself.
                        Quillan::Core::ScriptContext::Raise(*sd.object().domain(), e.typeName(), e.message());
                    }
                });
            }};
}
}  // namespace

const std::vector<DelegateConvertorEntry>& DelegateConvertors::All() {
    // Built once, on the first call, from names alone, so no script class has to be loaded yet.
    // Several entries share a C++ signature and differ only in name: ThreadStart and TweenCallback
    // both become std::function<void()>, yet each accepts just its own delegate type.
    static const std::vector<DelegateConvertorEntry> all = {
        Forward<void, std::int64_t>("System.Action`1[System.Int64]"),                         // 1
        Forward<void, ScriptObject>("System.Action`1[System.Object]"),                        // 2
        Forward<bool, std::string>("System.Predicate`1[System.String]"),                      // 3
        Forward<void, ScriptObject>("System.Threading.ParameterizedThreadStart"),             // 4
        Forward<void, ScriptObject, ScriptObject>("Quillan.Net.MessageEventHandler"),         // 5
        Forward<void, std::string>("Virel.EventCallback`1[System.String]"),                   // 6
        Forward<void, bool>("Virel.EventCallback`1[System.Boolean]"),                         // 7
        Forward<void, ScriptObject>("System.Threading.WaitCallback"),                         // 8
        ForwardAsync("Virel.EventCallback"),                                                  // 9
        Forward<void, float>("Virel.EventCallback`1[System.Single]"),                         // 10
        Forward<void, ScriptObject, ScriptObject>("System.UnhandledExceptionEventHandler"),  // 11
        Forward<bool, ScriptObject>("System.Predicate`1[Virel.Object]"),                      // 12
        Forward<bool, ScriptObject>("System.Predicate`1[System.Object]"),                     // 13
        Forward<void, std::int32_t>("Virel.EventCallback`1[System.Int32]"),                   // 14
        Forward<void, ScriptObject>("System.Action`1[Quillan.Json.JsonData]"),                // 15
        Forward<void>("System.Threading.ThreadStart"),                                        // 16
        Forward<bool, ScriptObject>("System.Predicate`1[System.Collections.IEnumerator]"),    // 17
        Forward<bool, ScriptObject>("System.Predicate`1[Virel.VirelBehaviour]"),              // 18
        Forward<void, ScriptObject, ScriptObject>("System.Timers.ElapsedEventHandler"),      // 19
        Forward<void, ScriptObject, ScriptObject>(
            "Quillan.UI.UIEventHandle`1[Quillan.UI.PointerEventData]"),                       // 20
        Forward<bool, ScriptObject>(
            "System.Predicate`1[System.Collections.Generic.KeyValuePair`2[System.String,System.Object]]"),  // 21
        Forward<void>("Quillan.Tween.TweenCallback"),                                         // 22
    };
    return all;
}

}  // namespace Quillan::Helper
