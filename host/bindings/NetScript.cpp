/*
 * Lets script code use the socket component: adding and finding it, emitting with an
 * acknowledgement, and subscribing or unsubscribing delegates. Script delegates are converted to
 * native callbacks that enter the Mono domain on whichever thread calls them, and script
 * exceptions are passed to ScriptContext::Raise. On also records each delegate with its native
 * callback in a table under a mutex, because Off receives only the delegate and has to find the
 * callback that belongs to it.
 */
#include "host/bindings/NetScript.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "host/ScriptContext.h"
#include "host/helpers/DelegateConvertors.h"
#include "interp/HostObjects.h"
#include "interp/Runtime.h"
#include "interp/ScriptException.h"
#include "managed/Marshal.h"

namespace Quillan::Core {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptDelegate;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;
using Quillan::Net::SocketIOComponent;
using Quillan::Net::SocketIOEvent;

namespace {

void MapTypes() {
    static std::once_flag once;
    std::call_once(once, [] { Quillan::Interp::HostObjects::MapType("SocketIOComponent", "Quillan.Net.SocketIOComponent"); });
}

// Delegate equality as script code sees it (Delegate.Equals: same target and method).
bool SameDelegate(MonoObject* a, MonoObject* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    static MonoMethod* equals = mono_class_get_method_from_name(mono_get_object_class(), "Equals", 1);
    // Resolves Object.Equals to the override of the actual delegate type. Two separate delegate
    // objects for the same target and method then count as equal, which the pointer test above
    // would miss.
    MonoMethod* m = mono_object_get_virtual_method(a, equals);
    void* args[] = {b};
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_invoke(m, a, args, &exc);
    // An exception thrown by Equals counts as not equal.
    return !exc && r && *static_cast<MonoBoolean*>(mono_object_unbox(r)) != 0;
}

// A failure inside a script handler is reported at the next frame and does
// not stop the component's dispatch to the other handlers.
template <class F>
void Guarded(Domain& domain, F&& f) {
    // Only script exceptions are caught here; other C++ exceptions pass through to the caller.
    try {
        f();
    } catch (const ScriptException& e) {
        ScriptContext::Raise(domain, e.typeName(), e.message());
    }
}

// One subscription: the script delegate beside the native callback made from it. The component is
// held weakly, so an entry does not keep it alive.
struct Registered {
    std::weak_ptr<SocketIOComponent> io;
    std::string ev;
    ScriptObject handler;
    Quillan::Net::EventCallback callback;
};
std::mutex g_mutex;
std::vector<Registered> g_registered;

// Attaches a thread Mono has not seen yet (the connection's thread).
void Enter(Domain& domain) {
    // mono_domain_get answers null on a thread that is not attached, so threads Mono already knows
    // are left as they are.
    if (!mono_domain_get()) Quillan::Interp::Runtime::AttachThread(domain.raw());
}

void RequireDelegate(const ScriptDelegate& d, const char* what) {
    if (!d) throw std::invalid_argument(std::string(what) + " is null");
}

}  // namespace

std::shared_ptr<SocketIOComponent> NetScript::Add(const std::shared_ptr<virel::SceneObject>& object) {
    MapTypes();
    return object->AddComponent<SocketIOComponent>();
}

std::shared_ptr<SocketIOComponent> NetScript::Get(const std::shared_ptr<virel::SceneObject>& object) {
    MapTypes();
    return object->GetComponent<SocketIOComponent>();
}

std::string NetScript::DataText(const SocketIOEvent& ev) { return ev.data ? ev.data->dump() : std::string(); }

Quillan::Net::Json NetScript::ParseData(const std::string& json) {
    try {
        return Quillan::Net::Json::parse(json);
    } catch (const Quillan::Net::Json::exception& e) {
        // Rethrown as the same exception type RequireDelegate uses, so bad arguments of either
        // kind reach the caller alike.
        throw std::invalid_argument("the event data is not JSON text: " + std::string(e.what()));
    }
}

void NetScript::EmitWithAck(Domain& domain, SocketIOComponent& io, const std::string& ev, const std::string& json,
                            const ScriptDelegate& ack) {
    RequireDelegate(ack, "the acknowledgement callback");
    auto fn = Quillan::Helper::ConvertDelegate<std::function<void(std::string)>>(domain, ack.object());
    // The acknowledgement may come long after this call has returned, so the callback shares
    // ownership of the domain.
    auto keep = domain.shared_from_this();
    // ParseData runs before Emit is entered, so malformed JSON throws without anything being sent.
    io.Emit(ev, ParseData(json), [fn, keep](const Quillan::Net::Json& args) {
        // The thread has to be attached before the domain scope and the script call that follow.
        Enter(*keep);
        Quillan::Interp::ScopeDomain scope(*keep);
        Guarded(*keep, [&] { fn(args.dump()); });
    });
}

void NetScript::On(Domain& domain, const std::shared_ptr<SocketIOComponent>& io, const std::string& ev,
                   const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    MapTypes();
    auto fn = Quillan::Helper::ConvertDelegate<std::function<void(ScriptObject, ScriptObject)>>(domain, handler.object());
    auto keep = domain.shared_from_this();
    // The component is given this callback, so a strong pointer inside it could make the component
    // keep itself alive.
    std::weak_ptr<SocketIOComponent> weakIo = io;
    Quillan::Net::EventCallback callback = [fn, keep, weakIo](const SocketIOEvent& e) {
        // Events such as "open" arrive on the connection's thread.
        Enter(*keep);
        Quillan::Interp::ScopeDomain scope(*keep);
        Guarded(*keep, [&] {
            auto self = weakIo.lock();
            // If the component has gone in the meantime, the handler still runs, with a null
            // sender.
            ScriptObject sender = keep->Wrap(self ? Quillan::Interp::WrapHost(*keep, self) : nullptr);
            // The event is copied into shared ownership, so the script object does not refer to
            // `e`, which is only borrowed for the call.
            ScriptObject event = keep->Wrap(
                Quillan::Managed::NewHandle(*keep, "Quillan.Net.SocketIOEvent", std::make_shared<SocketIOEvent>(e)));
            fn(sender, event);
        });
    };
    io->On(ev, callback);
    // Locked only after io->On has returned, so the component is not called with the table's mutex
    // held.
    std::lock_guard lock(g_mutex);
    // Every subscription also clears out entries whose component no longer exists, which keeps the
    // table from growing with dead ones.
    std::erase_if(g_registered, [](const Registered& r) { return r.io.expired(); });
    g_registered.push_back({io, ev, handler.object(), std::move(callback)});
}

void NetScript::Off(SocketIOComponent& io, const std::string& ev, const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    Quillan::Net::EventCallback callback;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_registered.begin(); it != g_registered.end(); ++it) {
            // Component, event name and delegate must all match. The loop stops at the first hit,
            // the oldest one, so a handler added twice needs two calls to Off.
            if (it->io.lock().get() == &io && it->ev == ev && SameDelegate(it->handler.get(), handler.object().get())) {
                callback = std::move(it->callback);
                g_registered.erase(it);
                break;
            }
        }
    }
    // Called after the lock's scope has ended, as in On.
    io.Off(ev, callback);
}

}  // namespace Quillan::Core
