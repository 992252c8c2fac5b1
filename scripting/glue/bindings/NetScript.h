#pragma once
// The Socket.IO component as script code reaches it through the generated host
// bindings: script handlers of named events, acknowledgements as script
// callbacks, and event data as JSON text.

#include <memory>
#include <optional>
#include <string>

#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptDelegate.h"
#include "net/SocketIOComponent.h"

namespace Quillan::Core {

class NetScript {
public:
    // The component's WebSocket as script code holds it: without keeping the
    // connection alive (a script wrapper's finaliser must never be the one
    // that shuts a connection down and waits for its thread).
    struct Socket {
        std::weak_ptr<Quillan::Net::WebSocket> socket;
        std::string url;
        bool IsConnected() const {
            auto ws = socket.lock();
            return ws && ws->IsConnected();
        }
    };
    // Null when the component has no WebSocket.
    static std::shared_ptr<Socket> SocketOf(const std::shared_ptr<Quillan::Net::WebSocket>& socket);

    // The component on `object`, added / found (null when there is none).
    static std::shared_ptr<Quillan::Net::SocketIOComponent> Add(const std::shared_ptr<virel::SceneObject>& object);
    static std::shared_ptr<Quillan::Net::SocketIOComponent> Get(const std::shared_ptr<virel::SceneObject>& object);

    // JSON text of the event's data; empty when it has none.
    static std::string DataText(const Quillan::Net::SocketIOEvent& ev);
    // Parses event data given as JSON text; std::invalid_argument when it is not JSON.
    static Quillan::Net::Json ParseData(const std::string& json);
    // Whether an acknowledgement callback's text is a failure ({"error":TEXT}),
    // and its TEXT (empty for an answer).
    static bool IsAckFailure(const std::string& answer);
    // The connect payload as JSON text ("" for none), and set from it.
    static std::string AuthText(const Quillan::Net::QSocketConfig& config);
    static void SetAuth(Quillan::Net::QSocketConfig& config, const std::string& json);
    // EmitTo with an acknowledgement (`ack` as for EmitWithAck).
    static void EmitTo(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io, const std::string& nsp,
                       const std::string& ev, const std::string& args, const Quillan::Interp::ScriptDelegate& ack);
    // A script handler of one namespace's event.
    static void OnNamespace(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::Net::SocketIOComponent>& io,
                            const std::string& nsp, const std::string& ev, const Quillan::Interp::ScriptDelegate& handler);
    static std::string AckFailureReason(const std::string& answer);

    // Emits `ev` with `json` as data; `ack` (a Virel.EventCallback<string>)
    // receives the answer's arguments as JSON text, on the main thread.
    static void EmitWithAck(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io, const std::string& ev,
                            const std::string& json, const Quillan::Interp::ScriptDelegate& ack);

    // `callback` itself; std::invalid_argument when it is null.
    static const Quillan::Interp::ScriptDelegate& Required(const Quillan::Interp::ScriptDelegate& callback);

    // Emits `ev` without data, with an acknowledgement: `ack` as above.
    static void EmitWithAck(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io, const std::string& ev,
                            const Quillan::Interp::ScriptDelegate& ack);

    // Sends asynchronously; `ack` (may be null) as in EmitWithAck, and
    // `onComplete` (a Virel.EventCallback<bool>, may be null) receives whether
    // the frame was written, on the main thread. A frame that cannot be encoded
    // is traced and not sent; `onComplete` is not called then.
    static void EmitAsync(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io, const std::string& ev,
                          const std::optional<std::string>& json, const Quillan::Interp::ScriptDelegate& ack,
                          const Quillan::Interp::ScriptDelegate& onComplete);
    // The awaitable form: a System.Threading.Tasks.Task<bool> completed on the
    // main thread once the frame was written (true), could not be written or
    // the connection was seen down meanwhile (false), or faulted with a
    // Quillan.Net.SocketIOException when the packet cannot be encoded.
    static MonoObject* EmitTask(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io,
                                const std::string& ev, const std::optional<std::string>& json,
                                const Quillan::Interp::ScriptDelegate& ack);

    // The settings, shared with the component: writes through them change the
    // component's settings.
    static std::shared_ptr<Quillan::Net::QSocketConfig> Config(const std::shared_ptr<Quillan::Net::SocketIOComponent>& io);
    // Init with a copy of `config` (null: the defaults).
    static void Init(Quillan::Net::SocketIOComponent& io, const std::string& url,
                     const std::shared_ptr<Quillan::Net::QSocketConfig>& config);
    // Init with a script frame handler (a Quillan.Net.FrameHandler, may be
    // null) that takes over all frame handling; it runs on the connection's thread.
    static void Init(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::Net::SocketIOComponent>& io,
                     const std::string& url, const std::shared_ptr<Quillan::Net::QSocketConfig>& config,
                     const Quillan::Interp::ScriptDelegate& onMessage);
    static void SetConfig(Quillan::Net::SocketIOComponent& io, const std::shared_ptr<Quillan::Net::QSocketConfig>& config);

    // Adds a script handler of every raised event (after the named ones).
    static void OnAny(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::Net::SocketIOComponent>& io,
                      const Quillan::Interp::ScriptDelegate& handler);

    // Adds / removes a script handler (a Quillan.Net.MessageEventHandler) of
    // `ev`. Off removes the handler registered with an equal delegate (same
    // target and method), once.
    static void On(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::Net::SocketIOComponent>& io,
                   const std::string& ev, const Quillan::Interp::ScriptDelegate& handler);
    static void Off(Quillan::Net::SocketIOComponent& io, const std::string& ev,
                    const Quillan::Interp::ScriptDelegate& handler);
};

}  // namespace Quillan::Core
