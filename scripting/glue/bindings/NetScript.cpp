#include "scripting/glue/bindings/NetScript.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/Runtime.h"
#include "scripting/runtime/ScriptContext.h"
#include "scripting/glue/bindings/RegistryPruning.h"
#include "scripting/glue/helpers/DelegateConvertors.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScopedMonoThread.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Core {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptDelegate;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;
using Quillan::Net::SocketIOComponent;
using Quillan::Net::SocketIOEvent;

namespace {

// Runs once per process, however many domains call in. Add, Get, On and OnAny call it before a
// component is handed out or a listener can wrap one as its sender.
void MapTypes() {
    static std::once_flag once;
    std::call_once(once, [] { Quillan::Interp::HostObjects::MapType("SocketIOComponent", "Quillan.Net.SocketIOComponent"); });
}

// A failure inside a script handler is reported at the next frame and does
// not stop the component's dispatch to the other handlers.
template <class F>
void Guarded(Domain& domain, F&& f) {
    // Only ScriptException becomes a report; other C++ exceptions pass through to the caller.
    try {
        f();
    } catch (const ScriptException& e) {
        ScriptContext::Raise(domain, e.typeName(), e.message());
    }
}

// Ties a script delegate to the native callback made from it. The component is held weakly, so an
// entry does not prolong its life, and its expiry marks the entry for pruning.
struct Registered {
    std::weak_ptr<SocketIOComponent> io;
    std::string ev;
    ScriptObject handler;
    Quillan::Net::EventCallback callback;
};
// Never destroyed: a registration holds its domain, which must not be
// unloaded from the exit handlers.
std::mutex& g_mutex = *new std::mutex();
// Guarded by g_mutex. Equal handlers may appear several times, since On appends without looking
// for an earlier entry.
std::vector<Registered>& g_registered = *new std::vector<Registered>();

void RequireDelegate(const ScriptDelegate& d, const char* what) {
    if (!d) throw std::invalid_argument(std::string(what) + " is null");
}

// The acknowledgement action for a script callback (a Virel.EventCallback<string>):
// the answer's arguments as JSON text, on the main thread.
Quillan::Net::AckAction MakeAck(Domain& domain, const ScriptDelegate& ack) {
    // The delegate is converted once, here. The returned action owns the converted function and a
    // reference to the domain, so it can run long after this call has returned.
    auto fn = Quillan::Helper::ConvertDelegate<std::function<void(std::string)>>(domain, ack.object());
    auto keep = domain.shared_from_this();
    return [fn, keep](const Quillan::Net::Json& args) {
        Quillan::Interp::ScopedMonoThread thread(*keep);
        Quillan::Interp::ScopeDomain scope(*keep);
        // An args array holding 1 and "ok" reaches the script as the text [1,"ok"].
        Guarded(*keep, [&] { fn(args.dump()); });
    };
}

// The component's listener for a script handler (a Quillan.Net.MessageEventHandler).
Quillan::Net::EventCallback MakeHandler(Domain& domain, const std::shared_ptr<SocketIOComponent>& io,
                                        const ScriptDelegate& handler) {
    auto fn = Quillan::Helper::ConvertDelegate<std::function<void(ScriptObject, ScriptObject)>>(domain, handler.object());
    auto keep = domain.shared_from_this();
    // Weak, because the component stores this listener: a strong reference would close a cycle and
    // keep the component alive.
    std::weak_ptr<SocketIOComponent> weakIo = io;
    return [fn, keep, weakIo](const SocketIOEvent& e) {
        // Events such as "open" arrive on the connection's thread.
        Quillan::Interp::ScopedMonoThread thread(*keep);
        Quillan::Interp::ScopeDomain scope(*keep);
        Guarded(*keep, [&] {
            // The lock keeps the component alive while the handler runs. If it is already gone,
            // the sender wraps null and the handler is still called.
            auto self = weakIo.lock();
            ScriptObject sender = keep->Wrap(self ? Quillan::Interp::WrapHost(*keep, self) : nullptr);
            // The event is copied, since script code may hold the handle longer than the reference
            // e stays valid.
            ScriptObject event = keep->Wrap(
                Quillan::Managed::NewHandle(*keep, "Quillan.Net.SocketIOEvent", std::make_shared<SocketIOEvent>(e)));
            fn(sender, event);
        });
    };
}

// Work handed to the main thread: completions of asynchronous sends (queued
// from the connection's thread) and the awaitable sends still in flight,
// both looked at once per frame, before the behaviours' Update.
struct PendingTask {
    Quillan::Net::EmitTask task;
    ScriptObject completion;  // a Quillan.Net.EmitCompletion
};
struct MainThreadWork {
    std::mutex mutex;
    std::vector<std::function<void()>> queued;  // guarded by mutex
    std::vector<PendingTask> tasks;             // main thread only
};
MainThreadWork& Work() {
    static MainThreadWork* work = new MainThreadWork();  // outlives every static user
    return *work;
}

// Settles the script side of one finished send. The inner try catches a failure of the send itself
// and routes it to Fail; the outer one catches script errors thrown by the completion call. A send
// that ended unwritten without an exception leaves failure empty, so it goes to Complete with
// false.
void Complete(const PendingTask& p) {
    Domain& domain = *p.completion.domain();
    Quillan::Interp::ScopeDomain scope(domain);
    Quillan::Interp::ScriptType type = p.completion.type();
    try {
        bool sent = false;
        std::string failure;
        try {
            sent = p.task.Result();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.empty()) {
            // Arguments follow Mono's invoke convention: a value type is passed as the address of
            // its value, hence this local, while a string is passed as the object pointer itself.
            MonoBoolean value = sent ? 1 : 0;
            void* args[] = {&value};
            type.FindMethod("Complete", 1).InvokeRaw(p.completion.get(), args);
        } else {
            void* args[] = {domain.NewString(failure)};
            type.FindMethod("Fail", 1).InvokeRaw(p.completion.get(), args);
        }
    } catch (const ScriptException& e) {
        // A continuation that ran at once and failed.
        ScriptContext::Raise(domain, e.typeName(), e.message());
    }
}

void RunMainThreadWork() {
    auto& work = Work();
    std::vector<std::function<void()>> now;
    {
        std::lock_guard lock(work.mutex);
        // Swapping lets the callbacks run without the lock. PostToMainThread takes the same
        // non-recursive mutex, so posting from a callback would otherwise deadlock. Work posted
        // meanwhile waits for the next run.
        now.swap(work.queued);
    }
    for (auto& f : now) f();
    std::vector<PendingTask> done;
    // Finished sends are moved out before one is completed, because a continuation may call
    // EmitTask, which appends to work.tasks and would disturb a loop over it. If the second of
    // three tasks is done, the first and third stay in order and the second goes to done.
    std::erase_if(work.tasks, [&](PendingTask& p) {
        if (!p.task.IsDone()) return false;
        done.push_back(std::move(p));
        return true;
    });
    for (const auto& p : done) Complete(p);
}

// Called on the main thread before work can be handed over.
void EnsureMainThreadHook() {
    // The static initialiser adds the reset listener once, whereas the frame hook below is
    // requested on every call, so a send after a reset asks for it again.
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            auto& work = Work();
            std::lock_guard lock(work.mutex);
            // Callbacks still queued and sends still pending at a reset are dropped undelivered.
            work.queued.clear();
            work.tasks.clear();
        });
        return true;
    }();
    (void)listening;
    virel::Runtime::EnsureHook(virel::FramePhase::Early, RunMainThreadWork);
}

// May be called from the connection's thread; f runs later on the main thread, in posting order.
// This does not install the hook, so EnsureMainThreadHook must have run before.
void PostToMainThread(std::function<void()> f) {
    auto& work = Work();
    std::lock_guard lock(work.mutex);
    work.queued.push_back(std::move(f));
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

// Missing data and a JSON null stay distinct: the first gives an empty string, the second the text
// null.
std::string NetScript::DataText(const SocketIOEvent& ev) { return ev.data ? ev.data->dump() : std::string(); }

Quillan::Net::Json NetScript::ParseData(const std::string& json) {
    try {
        // Empty text is not valid JSON and is refused as well, so an event without data needs a
        // form that leaves the data out.
        return Quillan::Net::Json::parse(json);
    } catch (const Quillan::Net::Json::exception& e) {
        throw std::invalid_argument("the event data is not JSON text: " + std::string(e.what()));
    }
}

std::shared_ptr<NetScript::Socket> NetScript::SocketOf(const std::shared_ptr<Quillan::Net::WebSocket>& socket) {
    if (!socket) return nullptr;
    // The url is copied, so it stays readable after the connection is gone.
    return std::make_shared<Socket>(Socket{socket, socket->url()});
}

// Returns the very reference it was given, so the result lives no longer than the argument.
const ScriptDelegate& NetScript::Required(const ScriptDelegate& callback) {
    RequireDelegate(callback, "the acknowledgement callback");
    return callback;
}

std::string NetScript::AuthText(const Quillan::Net::QSocketConfig& config) {
    return config.auth.is_null() ? std::string() : config.auth.dump();
}

void NetScript::SetAuth(Quillan::Net::QSocketConfig& config, const std::string& json) {
    config.auth = json.empty() ? Quillan::Net::Json() : ParseData(json);
}

void NetScript::EmitTo(Domain& domain, SocketIOComponent& io, const std::string& nsp, const std::string& ev,
                       const std::string& args, const ScriptDelegate& ack) {
    RequireDelegate(ack, "the acknowledgement callback");
    io.EmitTo(nsp, ev, ParseData(args), MakeAck(domain, ack));
}

void NetScript::OnNamespace(Domain& domain, const std::shared_ptr<SocketIOComponent>& io, const std::string& nsp,
                            const std::string& ev, const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    MapTypes();
    io->OnNamespace(nsp, ev, MakeHandler(domain, io, handler));
}

bool NetScript::IsAckFailure(const std::string& answer) {
    return Quillan::Net::IsAckFailure(Quillan::Net::Json::parse(answer, nullptr, false));
}

std::string NetScript::AckFailureReason(const std::string& answer) {
    const auto value = Quillan::Net::Json::parse(answer, nullptr, false);
    if (!Quillan::Net::IsAckFailure(value)) return {};
    const auto& error = value["error"];
    return error.is_string() ? error.get<std::string>() : error.dump();
}

void NetScript::EmitWithAck(Domain& domain, SocketIOComponent& io, const std::string& ev, const std::string& json,
                            const ScriptDelegate& ack) {
    RequireDelegate(ack, "the acknowledgement callback");
    // The null check and the parse both precede Emit, so bad input throws with nothing sent.
    auto data = ParseData(json);
    io.Emit(ev, data, MakeAck(domain, ack));
}

void NetScript::EmitWithAck(Domain& domain, SocketIOComponent& io, const std::string& ev, const ScriptDelegate& ack) {
    RequireDelegate(ack, "the acknowledgement callback");
    io.Emit(ev, MakeAck(domain, ack));
}

void NetScript::EmitAsync(Domain& domain, SocketIOComponent& io, const std::string& ev,
                          const std::optional<std::string>& json, const ScriptDelegate& ack,
                          const ScriptDelegate& onComplete) {
    std::optional<Quillan::Net::Json> data;
    // An absent json means no data at all, unlike the text null, which is parsed and sent as a
    // JSON null.
    if (json) data = ParseData(*json);
    Quillan::Net::SendCompletion done;
    if (onComplete) {
        // Must happen here on the calling thread: done.fn runs on the connection's thread and can
        // only queue work.
        EnsureMainThreadHook();
        auto fn = Quillan::Helper::ConvertDelegate<std::function<void(bool)>>(domain, onComplete.object());
        auto keep = domain.shared_from_this();
        // The connection's thread reports the write; the script hears of it on the main thread.
        done.fn = [fn, keep](bool sent) {
            // Captured by value, because the queued function runs after this callback has
            // returned.
            PostToMainThread([fn, keep, sent] {
                Quillan::Interp::ScopeDomain scope(*keep);
                Guarded(*keep, [&] { fn(sent); });
            });
        };
    }
    // Acknowledgement and data are independent, which gives four calls. Without onComplete, done
    // is still passed, with its fn left unset.
    if (ack) {
        auto action = MakeAck(domain, ack);
        if (data) io.EmitAsync(ev, *data, std::move(action), std::move(done));
        else io.EmitAsync(ev, std::move(action), std::move(done));
    } else {
        if (data) io.EmitAsync(ev, *data, std::move(done));
        else io.EmitAsync(ev, std::move(done));
    }
}

MonoObject* NetScript::EmitTask(Domain& domain, SocketIOComponent& io, const std::string& ev,
                                const std::optional<std::string>& json, const ScriptDelegate& ack) {
    std::optional<Quillan::Net::Json> data;
    if (json) data = ParseData(*json);
    EnsureMainThreadHook();
    ScriptObject completion = domain.GetType("Quillan.Net.EmitCompletion").New();
    // The completion object stays on this side to be settled later; script code receives only its
    // Task.
    ScriptObject task = completion.type().FindMethod("get_Task", 0).Invoke(completion);
    PendingTask pending{{}, completion};
    if (ack) {
        auto action = MakeAck(domain, ack);
        pending.task = data ? io.EmitAsync(ev, *data, std::move(action)) : io.EmitAsync(ev, std::move(action));
    } else {
        pending.task = data ? io.EmitAsync(ev, *data) : io.EmitAsync(ev);
    }
    // Even a send that has already finished is settled by RunMainThreadWork and not within this
    // call, so the script holds its Task first.
    Work().tasks.push_back(std::move(pending));
    return task.get();
}

// The aliasing pointer refers to the config member but shares ownership of the whole component, so
// holding the settings keeps the component alive. ForScript therefore moves a last release made on
// another thread to the main thread.
std::shared_ptr<Quillan::Net::QSocketConfig> NetScript::Config(const std::shared_ptr<SocketIOComponent>& io) {
    return RegistryPruning::ForScript(std::shared_ptr<Quillan::Net::QSocketConfig>(io, &io->config));
}

void NetScript::Init(SocketIOComponent& io, const std::string& url,
                     const std::shared_ptr<Quillan::Net::QSocketConfig>& config) {
    if (config) io.Init(url, *config);
    else io.Init(url);
}

void NetScript::Init(Domain& domain, const std::shared_ptr<SocketIOComponent>& io, const std::string& url,
                     const std::shared_ptr<Quillan::Net::QSocketConfig>& config, const ScriptDelegate& onMessage) {
    SocketIOComponent::MessageHandler handler;
    // Without a delegate the handler stays empty and is passed on that way.
    if (onMessage) {
        auto keep = domain.shared_from_this();
        std::weak_ptr<SocketIOComponent> weakIo = io;
        handler = [onMessage, keep, weakIo](Quillan::Net::WebSocket&, const std::string& message) {
            Quillan::Interp::ScopedMonoThread thread(*keep);
            Quillan::Interp::ScopeDomain scope(*keep);
            Guarded(*keep, [&] {
                auto self = weakIo.lock();
                // The sender is a fresh weak Socket for each message, obtained through the
                // component because the callback's plain reference cannot give shared ownership.
                ScriptObject sender = keep->Wrap(
                    Quillan::Managed::NewHandle(*keep, "Quillan.Net.WebSocket", SocketOf(self ? self->socket() : nullptr)));
                onMessage.Call<void, ScriptObject, std::string>(sender, message);
            });
        };
    }
    if (config) io->Init(url, *config, std::move(handler));
    else io->Init(url, std::nullopt, std::move(handler));
}

void NetScript::SetConfig(SocketIOComponent& io, const std::shared_ptr<Quillan::Net::QSocketConfig>& config) {
    if (!config) throw std::invalid_argument("the settings are null");
    // Config hands out a pointer to io.config itself, so the script may pass the component's own
    // settings back; copying them onto themselves is skipped.
    if (config.get() != &io.config) io.config = *config;
}

void NetScript::OnAny(Domain& domain, const std::shared_ptr<SocketIOComponent>& io, const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    MapTypes();
    io->OnAny(MakeHandler(domain, io, handler));
}

void NetScript::On(Domain& domain, const std::shared_ptr<SocketIOComponent>& io, const std::string& ev,
                   const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    MapTypes();
    Quillan::Net::EventCallback callback = MakeHandler(domain, io, handler);
    // The component gets a copy, and the registry keeps the callback so that Off can name it
    // later.
    io->On(ev, callback);
    RegistryPruning::Ensure(&g_registered, [] {
        // Declared outside the locked block, so the script objects and domain references in it are
        // released after g_mutex is free.
        std::vector<Registered> expired;
        {
            std::lock_guard lock(g_mutex);
            std::erase_if(g_registered, [&](Registered& r) {
                if (!r.io.expired()) return false;
                expired.push_back(std::move(r));
                return true;
            });
        }
    });
    std::lock_guard lock(g_mutex);
    g_registered.push_back({io, ev, handler.object(), std::move(callback)});
}

void NetScript::Off(SocketIOComponent& io, const std::string& ev, const ScriptDelegate& handler) {
    RequireDelegate(handler, "the event handler");
    Quillan::Net::EventCallback callback;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_registered.begin(); it != g_registered.end(); ++it) {
            // Locking the weak pointer yields null for a dead component, so a stale entry cannot
            // match a new component at the same address.
            if (it->io.lock().get() == &io && it->ev == ev && Quillan::Interp::SameDelegate(it->handler.get(), handler.object().get())) {
                callback = std::move(it->callback);
                g_registered.erase(it);
                // Ends after one match: erase invalidates the iterator, and a handler added twice
                // for an event loses only its earlier entry.
                break;
            }
        }
    }
    io.Off(ev, callback);
}

}  // namespace Quillan::Core
