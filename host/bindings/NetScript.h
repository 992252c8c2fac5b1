#pragma once
// The Socket.IO component as script code reaches it through the generated host
// bindings: script handlers of named events, acknowledgements as script
// callbacks, and event data as JSON text.

#include <memory>
#include <string>

#include "engine/SceneObject.h"
#include "interp/Domain.h"
#include "interp/ScriptDelegate.h"
#include "net/SocketIOComponent.h"

namespace Quillan::Core {

class NetScript {
public:
    // The component on `object`, added / found (null when there is none).
    static std::shared_ptr<Quillan::Net::SocketIOComponent> Add(const std::shared_ptr<virel::SceneObject>& object);
    static std::shared_ptr<Quillan::Net::SocketIOComponent> Get(const std::shared_ptr<virel::SceneObject>& object);

    // JSON text of the event's data; empty when it has none.
    static std::string DataText(const Quillan::Net::SocketIOEvent& ev);
    // Parses event data given as JSON text; std::invalid_argument when it is not JSON.
    static Quillan::Net::Json ParseData(const std::string& json);

    // Emits `ev` with `json` as data; `ack` (a Virel.EventCallback<string>)
    // receives the answer's arguments as JSON text, on the main thread.
    static void EmitWithAck(Quillan::Interp::Domain& domain, Quillan::Net::SocketIOComponent& io, const std::string& ev,
                            const std::string& json, const Quillan::Interp::ScriptDelegate& ack);

    // Adds / removes a script handler (a Quillan.Net.MessageEventHandler) of
    // `ev`. Off removes the handler registered with an equal delegate (same
    // target and method), once.
    static void On(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::Net::SocketIOComponent>& io,
                   const std::string& ev, const Quillan::Interp::ScriptDelegate& handler);
    static void Off(Quillan::Net::SocketIOComponent& io, const std::string& ev,
                    const Quillan::Interp::ScriptDelegate& handler);
};

}  // namespace Quillan::Core
