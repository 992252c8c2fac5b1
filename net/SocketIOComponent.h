#pragma once
// A behaviour that keeps one Socket.IO connection (Engine.IO revision 3 over
// a WebSocket) to a server: sends events with or without acknowledgement,
// receives events and acknowledgements, and delivers them to callbacks
// registered by event name.
//
// Threads: received events and all acknowledgement actions are delivered on
// the main thread by the per-frame step, as are connect and disconnect. The
// open, close and error events are raised on the WebSocket's I/O thread. A
// connection worker reconnects a dropped WebSocket; a ping worker sends the
// pings and drops a connection whose pong does not come in time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "net/Ack.h"
#include "net/Decoder.h"
#include "net/Encoder.h"
#include "net/Json.h"
#include "net/Packet.h"
#include "net/Parser.h"
#include "net/QSocketConfig.h"
#include "net/SocketIOEvent.h"
#include "net/WebSocket.h"

namespace Quillan::Net {

// An event listener. Copies of one EventCallback are the same listener, so
// keep the value you passed to On to pass it to Off.
class EventCallback {
public:
    using Function = std::function<void(const SocketIOEvent&)>;
    EventCallback() = default;
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, const SocketIOEvent&> &&
                                                !std::is_same_v<std::decay_t<F>, EventCallback>>>
    EventCallback(F f) : fn_(std::make_shared<Function>(std::move(f))) {}  // NOLINT: implicit like a delegate

    void operator()(const SocketIOEvent& ev) const {
        if (fn_ && *fn_) (*fn_)(ev);
    }
    explicit operator bool() const { return fn_ && *fn_; }
    friend bool operator==(const EventCallback& a, const EventCallback& b) { return a.fn_ == b.fn_; }

private:
    std::shared_ptr<Function> fn_;
};

// Receives whether an asynchronous emit was written to the connection.
struct SendCompletion {
    std::function<void(bool)> fn;
};

// The result of an asynchronous emit without a completion callback. A
// routine can await it (it is pollable); Result() gives whether the frame was
// sent, or raises the SocketIOException of a failed encoding. An emit made
// while disconnected is done once it is sent after the reconnect, or dropped.
class EmitTask {
public:
    // The send completed or failed.
    bool IsDone() const;
    bool Result() const;
    // Blocks until done (polling every 10 ms), at most `limit`; then Result().
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    friend class SocketIOComponent;
    struct State {
        std::atomic<bool> completed{false};
        std::atomic<bool> sent{false};
        std::exception_ptr error;  // set before the task is handed out
    };
    std::shared_ptr<State> state_;
};

class SocketIOComponent : public virel::Behaviour {
public:
    using MessageHandler = WebSocket::MessageHandler;
    using DebugMethod = std::function<void(const std::string&)>;

    SocketIOComponent();
    ~SocketIOComponent() override;
    std::string TypeName() const override { return "SocketIOComponent"; }

    // WebSocket URL, used unchanged: the caller includes the path and query,
    // e.g. ws://host:port/socket.io/?EIO=3&transport=websocket.
    std::string url;
    QSocketConfig config;
    // What the WebSocket calls for each received frame.
    MessageHandler OnMessage;
    // Trace output; Init sets it (to the log facade when config.debug) if empty.
    DebugMethod debugMethod;

    // `config` empty: defaults. `onMessage` given: it takes over all frame
    // handling from the component.
    void Init(std::string url, std::optional<QSocketConfig> config = std::nullopt, MessageHandler onMessage = {});
    // Creates the WebSocket and starts the connection and ping workers. Raises
    // std::invalid_argument for an unusable URL. Does nothing while connected.
    void Connect();
    // Sends the disconnect and close packets and tells the workers to stop;
    // returns at once, the workers close the WebSocket on their own.
    void Close();
    // An extra header of the opening handshake; kept for every later connect.
    void SetHeader(const std::string& header, const std::string& value);

    void On(const std::string& ev, EventCallback callback);
    void Off(const std::string& ev, const EventCallback& callback);
    // A listener for every raised event, called after the named listeners
    // (for tools that show all traffic).
    void OnAny(EventCallback callback);

    void Emit(const std::string& ev);
    void Emit(const std::string& ev, const std::string& str);
    void Emit(const std::string& ev, const char* str) { Emit(ev, std::string(str)); }
    void Emit(const std::string& ev, const Json& data);
    void Emit(const std::string& ev, AckAction action);
    void Emit(const std::string& ev, const Json& data, AckAction action);
    // An event with several arguments (`args` a JSON array; any other value
    // is the one argument) to namespace `nsp` ("/" the default), with an
    // acknowledgement when `action` is given. Raises std::invalid_argument
    // for a namespace that does not start with / or holds a comma or ?.
    void EmitTo(const std::string& nsp, const std::string& ev, const Json& args, AckAction action = {});
    void EmitArgs(const std::string& ev, const Json& args, AckAction action = {}) {
        EmitTo("/", ev, args, std::move(action));
    }

    // Namespaces besides the default one (always joined): Join asks the
    // server to connect the client to `nsp`, now and after every reconnect;
    // its connect, disconnect and error events and its other events reach
    // the listeners added with OnNamespace. Emits to it wait until the
    // server has connected it. Leave disconnects from it.
    void Join(const std::string& nsp);
    void Leave(const std::string& nsp);
    void OnNamespace(const std::string& nsp, const std::string& ev, EventCallback callback);

    void EmitAsync(const std::string& ev, SendCompletion onComplete);
    void EmitAsync(const std::string& ev, const std::string& str, SendCompletion onComplete);
    void EmitAsync(const std::string& ev, const char* str, SendCompletion onComplete) {
        EmitAsync(ev, std::string(str), std::move(onComplete));
    }
    void EmitAsync(const std::string& ev, const Json& data, SendCompletion onComplete);
    void EmitAsync(const std::string& ev, AckAction action, SendCompletion onComplete);
    void EmitAsync(const std::string& ev, const Json& data, AckAction action, SendCompletion onComplete);

    EmitTask EmitAsync(const std::string& ev);
    EmitTask EmitAsync(const std::string& ev, const std::string& str);
    EmitTask EmitAsync(const std::string& ev, const char* str) { return EmitAsync(ev, std::string(str)); }
    EmitTask EmitAsync(const std::string& ev, const Json& data);
    EmitTask EmitAsync(const std::string& ev, AckAction action);
    EmitTask EmitAsync(const std::string& ev, const Json& data, AckAction action);

    std::shared_ptr<WebSocket> socket() const;
    // True from Connect until Close, application quit, destruction or a
    // disconnect by the server.
    bool IsConnected() const;
    // Engine.IO connection id from the server's open packet.
    std::string sid() const;
    // The Socket.IO session id of the default namespace: from the server's
    // connect answer in revision 4, the Engine.IO id in revision 3.
    std::string sessionId() const;
    // The revision a connection to `url` speaks: its EIO= when given, else
    // `configured`. Raises std::invalid_argument for other than 3 and 4.
    static int RevisionOf(const std::string& url, int configured);
    // Acknowledgements still waiting (for tests and tools).
    std::size_t PendingAcks() const;
    // Emits kept while disconnected, waiting for the reconnect.
    std::size_t BufferedEmits() const;
    // The id of the last acknowledged emit (0 before the first).
    std::int32_t LastPacketId() const;

    // The per-frame step: delivers queued events and acknowledgements, raises
    // connect / disconnect, fails at most one expired acknowledgement.
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // Raises an event on the calling thread.
    void EmitEvent(const SocketIOEvent& ev);
    void EmitEvent(const std::string& name) { EmitEvent(SocketIOEvent(name)); }

    // What the connection's threads share with the component; it outlives
    // the component while a worker is still finishing (public for the .cpp's
    // helpers only).
    struct Link;
    struct Session;

private:
    void Trace(const std::string& text) const;
    // Whether a trace line would go anywhere (so it is only built then).
    bool Tracing() const;
    struct DefaultTrace {
        const SocketIOComponent* self;
        void operator()(const std::string& text) const;
    };
    // The trace output the connection's threads use: no pointer back to the
    // component, so it stays valid after the component is gone.
    DebugMethod TraceForThreads() const;

    static std::string NamespaceName(const std::string& nsp);
    static Json Payload(const std::string& ev);
    static Json Payload(const std::string& ev, const std::string& str);
    static Json Payload(const std::string& ev, const Json& data);
    Packet EventPacket(Json payload, std::int32_t id) const;
    std::int32_t RegisterAck(AckAction action);
    void DropAck(std::int32_t id);
    // Traces and encodes a packet; on an encoding failure traces it, drops the
    // acknowledgement `ackId` (when > 0) and answers nothing.
    std::optional<std::string> EncodeForSend(const Packet& packet, std::int32_t ackId);
    void EmitPacket(const Packet& packet, std::int32_t ackId = -1, std::vector<std::string> attachments = {});
    void EmitPacketAsync(const Packet& packet, std::function<void(bool)> onComplete, std::int32_t ackId = -1);
    EmitTask EmitTaskFor(const Packet& packet, std::int32_t ackId);
    void EmitAcked(Json payload, AckAction action);
    void EmitAckedAsync(Json payload, AckAction action, std::function<void(bool)> onComplete);
    EmitTask EmitAckedTask(Json payload, AckAction action);
    void EmitClose();
    // Stops the current connection without waiting for it.
    void StopSession();
    void DeliverAcks();

    bool initialized_ = false;
    Encoder encoder_;
    bool acceptedSeen_ = false;  // whether the server had connected the client at the last Update
    std::shared_ptr<Link> link_;
    std::shared_ptr<Session> session_;
};

}  // namespace Quillan::Net
