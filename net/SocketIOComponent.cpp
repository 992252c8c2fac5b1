#include "net/SocketIOComponent.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <shared_mutex>
#include <sstream>

#include "core/Log.h"
#include "engine/Application.h"
#include "net/SocketIOException.h"

namespace Quillan::Net {

namespace {
constexpr std::int64_t kLongestReconnectPause = 5000;  // ms
constexpr std::int64_t kPongPoll = 200;                // ms
constexpr std::int64_t kQuitWait = 1000;               // ms
constexpr std::chrono::milliseconds kIdleCheck{1000};
// Bounds on the ping settings a server's open packet may set (ms), so that a
// hostile value can neither make the client spin nor silence it.
constexpr std::int64_t kShortestServerPing = 100;
constexpr std::int64_t kLongestServerPing = 24LL * 3600 * 1000;

std::int64_t Millis(float seconds) { return static_cast<std::int64_t>(std::floor(double(seconds) * 1000.0)); }

std::int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server's reason in an error packet: a text (revision 4 servers) or an
// object with a message (revision 5).
std::string ErrorText(const std::optional<Json>& data) {
    if (!data) return "server error";
    if (data->is_string()) return data->get<std::string>();
    if (data->is_object()) {
        auto message = data->find("message");
        if (message != data->end() && message->is_string()) return message->get<std::string>();
    }
    return JsonTextForDisplay(*data);
}


// Raises on this thread hold the gate shared; the depth lets a listener raise
// again (or destroy the component) without taking it twice.
thread_local int raiseDepth = 0;
}  // namespace

// --- shared state ----------------------------------------------------------------

// An emit made while not connected, waiting for the reconnect.
struct BufferedEmit {
    std::string frame;
    std::int32_t ackId = -1;
    std::function<void(bool)> onComplete;
    std::string nsp = "/";
    std::vector<std::string> attachments;  // binary frames that follow the packet's text frame
};

// The packet's text frame, then its binary attachments, in order.
void SendItem(WebSocket& ws, BufferedEmit& item) {
    if (item.onComplete) {
        ws.SendAsync(std::move(item.frame), std::move(item.onComplete));
    } else {
        ws.Send(std::move(item.frame));
    }
    for (auto& bytes : item.attachments) ws.SendBinary(std::move(bytes));
}

constexpr int kMostAttachments = 1000;
constexpr char kEio3BinaryPrefix = 4;  // revision 3 binary frames start with the message type

bool IsPlaceholder(const Json& value) {
    return value.is_object() && value.size() == 2 && value.contains("_placeholder") &&
           value["_placeholder"] == true && value.contains("num") && value["num"].is_number_integer();
}

// Replaces each binary value by a placeholder, collecting its bytes.
void TakeAttachments(Json& value, std::vector<std::string>& out) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        out.emplace_back(bytes.begin(), bytes.end());
        value = Json{{"_placeholder", true}, {"num", out.size() - 1}};
    } else if (value.is_array() || value.is_object()) {
        for (auto& child : value) TakeAttachments(child, out);
    }
}

// Puts the received attachments back in place of their placeholders.
void PutAttachments(Json& value, const std::vector<std::string>& in) {
    if (IsPlaceholder(value)) {
        const auto num = value["num"].get<std::int64_t>();
        if (num >= 0 && num < static_cast<std::int64_t>(in.size()))
            value = Json::binary(std::vector<std::uint8_t>(in[num].begin(), in[num].end()));
    } else if (value.is_array() || value.is_object()) {
        for (auto& child : value) PutAttachments(child, in);
    }
}

// Listeners of a namespace other than the default are kept under its name
// and the event's, joined by a character no event name carries.
std::string HandlerKey(const std::string& nsp, const std::string& name) {
    if (nsp.empty() || nsp == "/") return name;
    return nsp + '\x1f' + name;
}

struct SocketIOComponent::Link {
    // Listeners run only while `alive`; OnDestroy clears it under the gate,
    // so once it returns no listener runs or will run again.
    std::shared_mutex gate;
    std::atomic<bool> alive{true};
    std::atomic<bool> playing{true};

    std::mutex handlersMutex;
    std::map<std::string, std::vector<EventCallback>> handlers;
    std::vector<EventCallback> anyHandlers;

    mutable std::mutex ackMutex;
    std::list<Ack> ackList;
    std::int32_t packetId = 0;

    std::mutex eventQueueLock;
    std::deque<SocketIOEvent> eventQueue;
    std::mutex ackQueueLock;
    std::deque<Packet> ackQueue;
    std::deque<std::pair<std::int32_t, std::string>> failedAcks;  // under ackQueueLock

    // Sending: while the current session is ready frames go out at once;
    // from Connect on they wait in `buffer` while it is not (until the
    // server's connect packet, and from a drop to the next one); before
    // Connect and after Close they fail. Recursive: a completion called
    // at once may emit again.
    enum class Mode { Idle, Running, Closed };
    mutable std::recursive_mutex sendMutex;
    Mode mode = Mode::Idle;
    Session* current = nullptr;
    bool ready = false;
    std::size_t bufferLimit = 100;
    std::deque<BufferedEmit> buffer;
    // Namespaces besides the default one: joined by the game, and those the
    // server has connected in the current session (both under sendMutex).
    std::vector<std::string> joined;
    std::vector<std::string> readyNamespaces;

    bool NamespaceReady(const std::string& nsp) const {
        if (nsp.empty() || nsp == "/") return true;
        return std::find(readyNamespaces.begin(), readyNamespaces.end(), nsp) != readyNamespaces.end();
    }
    // Removes, in order, the waiting emits to `nsp` (under sendMutex).
    std::deque<BufferedEmit> TakeBuffered(const std::string& nsp) {
        std::deque<BufferedEmit> taken;
        for (auto it = buffer.begin(); it != buffer.end();) {
            if (it->nsp == nsp) {
                taken.push_back(std::move(*it));
                it = buffer.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
    bool BufferHolds(const std::string& nsp) const {
        return std::any_of(buffer.begin(), buffer.end(), [&](const BufferedEmit& b) { return b.nsp == nsp; });
    }

    mutable std::mutex sidMutex;
    std::string sid;
    std::string sessionId;  // under sidMutex
    std::vector<std::pair<std::string, std::string>> headers;  // under sidMutex

    void Raise(const SocketIOEvent& ev) {
        std::shared_lock<std::shared_mutex> lock;
        if (raiseDepth == 0) lock = std::shared_lock(gate);
        if (!alive) return;
        // A snapshot, so callbacks may call On and Off (for this event too).
        std::vector<EventCallback> callbacks;
        {
            std::lock_guard hl(handlersMutex);
            auto list = handlers.find(HandlerKey(ev.nsp, ev.name));
            if (list != handlers.end()) callbacks = list->second;
            callbacks.insert(callbacks.end(), anyHandlers.begin(), anyHandlers.end());
        }
        ++raiseDepth;
        try {
            for (const auto& callback : callbacks) callback(ev);
        } catch (...) {
            --raiseDepth;
            throw;
        }
        --raiseDepth;
    }

    bool HasPendingAck(std::int32_t id) const {
        std::lock_guard lock(ackMutex);
        return std::any_of(ackList.begin(), ackList.end(), [&](const Ack& a) { return a.packetId == id; });
    }

    // The action of acknowledgement `id` is called with the failure on the
    // main thread's next step.
    void FailAck(std::int32_t id, std::string reason) {
        if (id <= 0) return;
        std::lock_guard lock(ackQueueLock);
        failedAcks.emplace_back(id, std::move(reason));
    }

    void Fail(BufferedEmit& item, const std::string& reason) {
        if (item.onComplete) item.onComplete(false);
        FailAck(item.ackId, reason);
    }

    // Fails every waiting emit (after Close or a disconnect by the server).
    void FailBuffered(const std::string& reason) {
        std::deque<BufferedEmit> failed;
        {
            std::lock_guard lock(sendMutex);
            failed.swap(buffer);
        }
        for (auto& item : failed) Fail(item, reason);
    }
};

// One connection: from Connect until Close, destruction or a disconnect by
// the server. Its two workers and the WebSocket's handlers hold it, so it
// lives until the last of them has finished.
struct SocketIOComponent::Session : std::enable_shared_from_this<SocketIOComponent::Session> {
    std::shared_ptr<Link> link;
    QSocketConfig config;
    MessageHandler onMessage;  // empty: the session handles frames itself
    DebugMethod trace;
    std::shared_ptr<WebSocket> ws;
    Encoder encoder;
    Decoder decoder;
    Parser parser;

    std::atomic<bool> running{false};
    std::atomic<bool> wsSeen{false};  // the main thread's view of the WebSocket
    std::atomic<bool> thPinging{false};
    std::atomic<bool> thPong{false};
    std::atomic<bool> kicked{false};
    // The server has connected the client (its "40"): what `connect` means.
    std::atomic<bool> accepted{false};
    std::atomic<std::int64_t> serverPingInterval{-1};  // ms, from the open packet
    std::atomic<std::int64_t> serverPingTimeout{-1};
    int revision = 3;
    // Revision 4: when the server last pinged (or the connection opened), ms
    // on the steady clock.
    std::atomic<std::int64_t> lastServerPing{0};
    std::mutex workerMutex;
    std::condition_variable workerCv;
    bool finished = false;  // under workerMutex: the connection worker has closed the WebSocket

    // Waits, at most `limit`, for the connection worker to end.
    void WaitFinished(std::chrono::milliseconds limit) {
        std::unique_lock lock(workerMutex);
        workerCv.wait_for(lock, limit, [this] { return finished; });
    }

    void Trace(const std::string& text) const {
        if (trace) trace(text);
    }

    void Wake() {
        std::lock_guard lock(workerMutex);
        workerCv.notify_all();
    }

    // Tells the workers to stop and ends a connect in progress; never waits.
    void Stop() {
        running = false;
        Wake();
        if (ws) ws->CloseAsync();
    }

    // Waits up to `ms`, or less when told to stop; false then.
    bool Pause(std::int64_t ms) {
        std::unique_lock lock(workerMutex);
        workerCv.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)), [this] { return !running; });
        return running;
    }

    std::int64_t PingInterval() const {
        const auto server = serverPingInterval.load();
        return server >= 0 ? server : Millis(config.pingInterval);
    }
    std::int64_t PingTimeout() const {
        const auto server = serverPingTimeout.load();
        return server >= 0 ? server : Millis(config.pingTimeout);
    }

    void ConnectionWorker();
    void PingWorker();
    void WatchServerPings();
    // Asks the server to connect the client to `nsp` (with the auth payload in revision 4).
    void SendConnect(const std::string& nsp);
    std::vector<std::string> connectAsked;  // under link->sendMutex; cleared when the WebSocket closes
    void HandleNamespace(const Packet& packet);

    void HandleFrame(WebSocket& sender, const std::string& message);
    void HandleBinaryFrame(const std::string& bytes);
    // A binary packet waiting for its attachments (I/O thread only).
    std::optional<Packet> binaryPacket;
    std::vector<std::string> binaryParts;
    void HandleOpen(const Packet& packet);
    void HandleMessage(const Packet& packet);
    void HandleServerDisconnect();
    void HandleRefusal(const Packet& packet);
    // Ends the session for good (a disconnect or refusal by the server):
    // waiting emits fail with `reason`.
    void EndByServer(const std::string& reason);
    void Flush();
    void OnClosed(int code, const std::string& reason);
};

// --- EmitTask ---------------------------------------------------------------

bool EmitTask::IsDone() const { return !state_ || state_->error || state_->completed; }

bool EmitTask::Result() const {
    if (!state_) return false;
    if (state_->error) std::rethrow_exception(state_->error);
    return state_->completed && state_->sent;
}

bool EmitTask::Wait(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!IsDone() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Result();
}

// --- set-up -----------------------------------------------------------------

SocketIOComponent::SocketIOComponent() : link_(std::make_shared<Link>()) {}

SocketIOComponent::~SocketIOComponent() { OnDestroy(); }

void SocketIOComponent::Init(std::string url_, std::optional<QSocketConfig> config_, MessageHandler onMessage) {
    config = config_ ? std::move(*config_) : QSocketConfig::Default();
    OnMessage = std::move(onMessage);
    url = std::move(url_);
    {
        std::lock_guard lock(link_->handlersMutex);
        link_->handlers.clear();
        link_->anyHandlers.clear();
    }
    {
        std::lock_guard lock(link_->ackMutex);
        link_->ackList.clear();
        link_->packetId = 0;
    }
    {
        std::lock_guard lock(link_->sidMutex);
        link_->sid.clear();
        link_->sessionId.clear();
    }
    {
        std::lock_guard lock(link_->sendMutex);
        link_->bufferLimit = static_cast<std::size_t>(std::max<std::int32_t>(config.emitBufferSize, 0));
    }
    if (!debugMethod) debugMethod = DefaultTrace{this};
    initialized_ = true;
    if (config.autoConnect) Connect();
}

int SocketIOComponent::RevisionOf(const std::string& url, int configured) {
    const auto query = url.find('?');
    if (query != std::string::npos) {
        for (auto at = url.find("EIO=", query); at != std::string::npos; at = url.find("EIO=", at + 1)) {
            const char before = url[at - 1];
            if (before != '?' && before != '&') continue;
            const std::string value = url.substr(at + 4, url.find('&', at) - (at + 4));
            if (value == "3" || value == "4") return value[0] - '0';
            throw std::invalid_argument("Socket.IO URL asks for Engine.IO revision " + value + "; 3 and 4 are spoken: " +
                                        url);
        }
    }
    if (configured != 3 && configured != 4)
        throw std::invalid_argument("engineRevision " + std::to_string(configured) + ": 3 and 4 are spoken");
    return configured;
}

SocketIOComponent::DebugMethod SocketIOComponent::TraceForThreads() const {
    if (!debugMethod) return {};
    if (debugMethod.target<DefaultTrace>()) {
        if (!config.debug) return {};
        return [](const std::string& text) { Core::Log::Print(text); };
    }
    return debugMethod;
}

void SocketIOComponent::Connect() {
    if (IsConnected()) return;  // one connection per component; Close first

    auto session = std::make_shared<Session>();
    session->link = link_;
    session->config = config;
    session->revision = RevisionOf(url, config.engineRevision);
    session->onMessage = OnMessage;
    session->trace = TraceForThreads();
    session->ws = std::make_shared<WebSocket>(url);
    auto& ws = *session->ws;
    {
        std::lock_guard lock(link_->sidMutex);
        for (const auto& [name, value] : link_->headers) ws.SetHeader(name, value);
    }
    ws.SetConnectTimeout(std::chrono::milliseconds(std::max<std::int64_t>(Millis(config.connectTimeout), 1)));
    ws.SetMaxMessageSize(static_cast<std::size_t>(std::max<std::int64_t>(config.maxFrameSize, 1)));
    // The handlers reach the session weakly: the WebSocket belongs to it.
    std::weak_ptr<Session> weak = session;
    ws.OnOpen = [weak](WebSocket&) {
        auto s = weak.lock();
        if (!s) return;
        // With its own frame handler the caller sees the connect packet, not
        // the session, so waiting emits go out as soon as the WebSocket opens.
        if (s->onMessage) {
            s->accepted = true;
            s->Flush();
        }
        s->link->Raise(SocketIOEvent(s->config.eventOpenName));
    };
    ws.OnError = [weak](WebSocket&, const std::string& message) {
        auto s = weak.lock();
        if (s && s->link->playing) s->link->Raise(SocketIOEvent(s->config.eventErrorName, Json(message)));
    };
    ws.OnClose = [weak](WebSocket&, int code, const std::string& reason) {
        if (auto s = weak.lock()) s->OnClosed(code, reason);
    };
    ws.OnBinary = [weak](WebSocket&, const std::string& bytes) {
        auto s = weak.lock();
        if (s && !s->onMessage) s->HandleBinaryFrame(bytes);
    };
    ws.OnMessage = [weak](WebSocket& sender, const std::string& text) {
        auto s = weak.lock();
        if (!s) return;
        if (s->onMessage) {
            s->onMessage(sender, text);
        } else {
            s->HandleFrame(sender, text);
        }
    };

    if (session_) StopSession();
    session_ = session;
    acceptedSeen_ = false;
    session->running = true;
    {
        std::lock_guard lock(link_->sendMutex);
        link_->mode = Link::Mode::Running;
        link_->current = session.get();
        link_->ready = false;  // until the server's connect packet
    }
    std::thread([session] { session->ConnectionWorker(); }).detach();
    std::thread([session] { session->PingWorker(); }).detach();
}

void SocketIOComponent::StopSession() {
    if (!session_) return;
    session_->Stop();
    std::lock_guard lock(link_->sendMutex);
    if (link_->current == session_.get()) {
        link_->current = nullptr;
        link_->ready = false;
    }
}

void SocketIOComponent::Close() {
    EmitClose();
    StopSession();
    {
        std::lock_guard lock(link_->sendMutex);
        link_->mode = Link::Mode::Closed;
    }
    link_->FailBuffered("closed before it could be sent");
}

void SocketIOComponent::SetHeader(const std::string& header, const std::string& value) {
    {
        std::lock_guard lock(link_->sidMutex);
        auto& headers = link_->headers;
        auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == header; });
        if (it != headers.end()) {
            it->second = value;
        } else {
            headers.emplace_back(header, value);
        }
    }
    if (auto ws = socket()) ws->SetHeader(header, value);
}

std::shared_ptr<WebSocket> SocketIOComponent::socket() const { return session_ ? session_->ws : nullptr; }

bool SocketIOComponent::IsConnected() const { return session_ && session_->running; }

std::string SocketIOComponent::sid() const {
    std::lock_guard lock(link_->sidMutex);
    return link_->sid;
}

std::int32_t SocketIOComponent::LastPacketId() const {
    std::lock_guard lock(link_->ackMutex);
    return link_->packetId;
}

std::size_t SocketIOComponent::PendingAcks() const {
    std::lock_guard lock(link_->ackMutex);
    return link_->ackList.size();
}

std::size_t SocketIOComponent::BufferedEmits() const {
    std::lock_guard lock(link_->sendMutex);
    return link_->buffer.size();
}

void SocketIOComponent::DefaultTrace::operator()(const std::string& text) const {
    if (self->config.debug) Core::Log::Print(text);
}

bool SocketIOComponent::Tracing() const {
    return debugMethod && (config.debug || !debugMethod.target<DefaultTrace>());
}

void SocketIOComponent::Trace(const std::string& text) const {
    if (debugMethod) debugMethod(text);
}

// --- listeners --------------------------------------------------------------

void SocketIOComponent::On(const std::string& ev, EventCallback callback) {
    std::lock_guard lock(link_->handlersMutex);
    link_->handlers[ev].push_back(std::move(callback));
}

void SocketIOComponent::OnAny(EventCallback callback) {
    std::lock_guard lock(link_->handlersMutex);
    link_->anyHandlers.push_back(std::move(callback));
}

void SocketIOComponent::Off(const std::string& ev, const EventCallback& callback) {
    std::unique_lock lock(link_->handlersMutex);
    auto& handlers = link_->handlers;
    auto list = handlers.find(ev);
    if (list == handlers.end()) {
        lock.unlock();
        Trace("[SocketIO] No callbacks registered for event: " + ev);
        return;
    }
    auto it = std::find(list->second.begin(), list->second.end(), callback);
    if (it == list->second.end()) {
        lock.unlock();
        Trace("[SocketIO] Couldn't remove callback action for event: " + ev);
        return;
    }
    list->second.erase(it);
    if (list->second.empty()) handlers.erase(list);
}

void SocketIOComponent::EmitEvent(const SocketIOEvent& ev) { link_->Raise(ev); }

// --- received frames (WebSocket I/O thread) ----------------------------------

void SocketIOComponent::Session::HandleFrame(WebSocket& sender, const std::string& message) {
    if (trace) Trace("[SocketIO] Raw message: " + message);
    Packet packet = decoder.Decode(message);
    switch (packet.enginePacketType) {
        case EnginePacketType::OPEN: HandleOpen(packet); break;
        case EnginePacketType::CLOSE: link->Raise(SocketIOEvent(config.eventCloseName)); break;
        case EnginePacketType::PING:
            sender.Send(encoder.Encode(Packet(EnginePacketType::PONG)));
            lastServerPing = SteadyMillis();
            if (revision == 4) Wake();
            break;
        case EnginePacketType::PONG:
            thPong = true;
            thPinging = false;
            Wake();
            break;
        case EnginePacketType::MESSAGE: HandleMessage(packet); break;
        default: break;
    }
}

void SocketIOComponent::Session::HandleBinaryFrame(const std::string& frame) {
    if (!binaryPacket) {
        Core::Log::PrintWarning("Socket.IO binary frame of " + std::to_string(frame.size()) +
                                " bytes dropped: no binary packet waits for it");
        return;
    }
    std::string bytes = frame;
    if (revision == 3 && !bytes.empty() && bytes[0] == kEio3BinaryPrefix) bytes.erase(0, 1);
    binaryParts.push_back(std::move(bytes));
    if (static_cast<int>(binaryParts.size()) < binaryPacket->attachments) return;
    Packet packet = std::move(*binaryPacket);
    binaryPacket.reset();
    if (packet.json) PutAttachments(*packet.json, binaryParts);
    binaryParts.clear();
    packet.socketPacketType = packet.socketPacketType == SocketPacketType::BINARY_ACK ? SocketPacketType::ACK
                                                                                      : SocketPacketType::EVENT;
    HandleMessage(packet);
}

void SocketIOComponent::Session::HandleOpen(const Packet& packet) {
    std::string id;
    if (packet.json && packet.json->is_object()) {
        const Json& open = *packet.json;
        auto member = open.find("sid");
        if (member != open.end() && member->is_string()) id = member->get<std::string>();
        // The server's ping settings win over the configured ones.
        auto ms = [&](const char* key) -> std::int64_t {
            auto it = open.find(key);
            if (it == open.end() || !it->is_number()) return -1;
            const double v = it->get<double>();
            if (!(v > 0)) return -1;
            // Clamped before the cast: a huge value does not fit the integer.
            return static_cast<std::int64_t>(
                std::clamp(v, double(kShortestServerPing), double(kLongestServerPing)));
        };
        serverPingInterval = ms("pingInterval");
        serverPingTimeout = ms("pingTimeout");
        Wake();  // the ping worker measures its pause again
    }
    Trace("[SocketIO] Socket.IO sid: " + id);
    {
        std::lock_guard lock(link->sidMutex);
        link->sid = id;
        if (revision == 3) link->sessionId = id;
    }
    lastServerPing = SteadyMillis();
    // Revision 4 servers connect no namespace on their own: the client asks.
    if (revision == 4) SendConnect("/");
    link->Raise(SocketIOEvent(config.eventOpenName));
}

void SocketIOComponent::Session::SendConnect(const std::string& nsp) {
    if (nsp != "/") {
        // Once per namespace and connection: Join and the server's "40" may
        // both ask at the same moment.
        std::lock_guard lock(link->sendMutex);
        if (std::find(connectAsked.begin(), connectAsked.end(), nsp) != connectAsked.end()) return;
        connectAsked.push_back(nsp);
    }
    std::optional<Json> payload;
    if (revision == 4 && config.auth.is_object()) payload = config.auth;
    if (auto ws_ = ws) ws_->Send(encoder.Encode(Packet(EnginePacketType::MESSAGE, SocketPacketType::CONNECT, -1, nsp, -1, payload)));
}

void SocketIOComponent::Session::HandleNamespace(const Packet& packet) {
    const std::string& nsp = packet.nsp;
    SocketIOEvent ev("");
    ev.nsp = nsp;
    switch (packet.socketPacketType) {
        case SocketPacketType::CONNECT: {
            {
                std::lock_guard lock(link->sendMutex);
                if (link->current != this) return;
                if (!link->NamespaceReady(nsp)) link->readyNamespaces.push_back(nsp);
            }
            Flush();
            ev.name = config.eventConnectName;
            break;
        }
        case SocketPacketType::DISCONNECT:
        case SocketPacketType::ERROR: {
            // Ended or refused by the server: the namespace is left; its
            // waiting emits fail.
            std::deque<BufferedEmit> failed;
            {
                std::lock_guard lock(link->sendMutex);
                std::erase(link->readyNamespaces, nsp);
                std::erase(link->joined, nsp);
                std::erase(connectAsked, nsp);
                failed = link->TakeBuffered(nsp);
            }
            const bool refused = packet.socketPacketType == SocketPacketType::ERROR;
            const std::string reason = refused ? "refused by the server: " + ErrorText(packet.json)
                                               : "the server disconnected the client from " + nsp;
            for (auto& item : failed) link->Fail(item, reason);
            ev.name = refused ? config.eventErrorName : config.eventDisconnectName;
            if (refused) ev.data = packet.json ? *packet.json : Json(reason);
            break;
        }
        default: return;
    }
    std::lock_guard lock(link->eventQueueLock);
    link->eventQueue.push_back(std::move(ev));
}

namespace {
// An event's name for a log line, from its payload's first element.
std::string EventName(const Json& payload) {
    if (payload.is_array() && !payload.empty() && payload[0].is_string())
        return JsonTextForDisplay(payload[0]).substr(0, 100);
    return "(without a name)";
}
}  // namespace

void SocketIOComponent::Session::HandleMessage(const Packet& packet) {
    const bool defaultNamespace = packet.nsp.empty() || packet.nsp == "/";
    if (defaultNamespace && packet.socketPacketType == SocketPacketType::CONNECT) {
        std::vector<std::string> joined;
        {
            std::lock_guard lock(link->sidMutex);
            if (packet.json && packet.json->is_object() && packet.json->contains("sid") &&
                (*packet.json)["sid"].is_string())
                link->sessionId = (*packet.json)["sid"].get<std::string>();
        }
        {
            std::lock_guard lock(link->sendMutex);
            joined = link->joined;
        }
        accepted = true;
        Flush();
        for (const auto& nsp : joined) SendConnect(nsp);
        return;
    }
    if (!defaultNamespace && (packet.socketPacketType == SocketPacketType::CONNECT ||
                              packet.socketPacketType == SocketPacketType::DISCONNECT ||
                              packet.socketPacketType == SocketPacketType::ERROR)) {
        HandleNamespace(packet);
        return;
    }
    if (defaultNamespace && packet.socketPacketType == SocketPacketType::DISCONNECT) {
        HandleServerDisconnect();
        return;
    }
    if (defaultNamespace && packet.socketPacketType == SocketPacketType::ERROR && !accepted) {
        HandleRefusal(packet);
        return;
    }
    if (packet.socketPacketType == SocketPacketType::ERROR) {
        // A refusal by the server (for example by its authentication): the
        // game sees it as an error with the server's data.
        if (link->playing)
            link->Raise(SocketIOEvent(config.eventErrorName, packet.json ? *packet.json : Json("server error")));
        return;
    }
    if (!packet.json) return;
    if (packet.socketPacketType == SocketPacketType::ACK) {
        if (link->HasPendingAck(packet.id)) {
            std::lock_guard lock(link->ackQueueLock);
            link->ackQueue.push_back(packet);
        } else {
            Trace("[SocketIO] Ack received for invalid Action: " + std::to_string(packet.id));
        }
    } else if (packet.socketPacketType == SocketPacketType::EVENT) {
        if (!defaultNamespace) {
            std::lock_guard lock(link->sendMutex);
            if (!link->NamespaceReady(packet.nsp)) {
                Core::Log::PrintWarning("Socket.IO event " + EventName(*packet.json) + " of namespace " + packet.nsp +
                                        " dropped: the client has not joined it");
                return;
            }
        }
        SocketIOEvent ev("");
        try {
            ev = parser.Parse(*packet.json);
        } catch (const SocketIOException& e) {
            Core::Log::PrintWarning("Socket.IO event " + EventName(*packet.json) + " rejected: " + e.what());
            throw;  // reported through the error event too
        }
        ev.nsp = defaultNamespace ? "/" : packet.nsp;
        std::lock_guard lock(link->eventQueueLock);
        link->eventQueue.push_back(std::move(ev));
    } else if (packet.socketPacketType == SocketPacketType::BINARY_EVENT ||
               packet.socketPacketType == SocketPacketType::BINARY_ACK) {
        // The attachments follow as binary frames.
        if (packet.attachments < 1 || packet.attachments > kMostAttachments) {
            Core::Log::PrintWarning("Socket.IO binary packet " + EventName(*packet.json) + " with " +
                                    std::to_string(packet.attachments) + " attachments dropped");
            return;
        }
        binaryPacket = packet;
        binaryParts.clear();
    }
}

void SocketIOComponent::Session::EndByServer(const std::string& reason) {
    accepted = false;
    {
        std::lock_guard lock(link->sendMutex);
        if (link->current == this) {
            link->current = nullptr;
            link->ready = false;
            link->readyNamespaces.clear();
            link->mode = Link::Mode::Closed;
        }
    }
    link->FailBuffered(reason);
    Stop();
}

void SocketIOComponent::Session::HandleServerDisconnect() {
    // The server ended the Socket.IO session: like the reference client, the
    // session does not come back on its own; the game decides.
    Trace("[SocketIO] Disconnected by the server");
    kicked = true;
    EndByServer("the server disconnected the client");
    link->Raise(SocketIOEvent(config.eventCloseName, Json{{"reason", "io server disconnect"}}));
}


void SocketIOComponent::Session::HandleRefusal(const Packet& packet) {
    // An error before the server's connect is its refusal (for example by its
    // authentication): the session is over, waiting emits fail with the
    // server's reason at once instead of expiring, and the game decides
    // whether to connect again (with other credentials).
    const std::string reason = ErrorText(packet.json);
    Trace("[SocketIO] Refused by the server: " + reason);
    kicked = true;
    EndByServer("refused by the server: " + reason);
    if (link->playing) link->Raise(SocketIOEvent(config.eventErrorName, packet.json ? *packet.json : Json(reason)));
}

void SocketIOComponent::Session::Flush() {
    std::lock_guard lock(link->sendMutex);
    if (link->current != this) return;
    link->ready = true;
    // In order; an emit to a namespace the server has not connected yet
    // waits, and so do the later ones to that namespace.
    std::deque<BufferedEmit> waiting;
    while (!link->buffer.empty()) {
        if (!ws->IsConnected()) {
            link->ready = false;
            break;
        }
        BufferedEmit item = std::move(link->buffer.front());
        link->buffer.pop_front();
        if (!link->NamespaceReady(item.nsp)) {
            waiting.push_back(std::move(item));
            continue;
        }
        SendItem(*ws, item);
    }
    for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) link->buffer.push_front(std::move(*it));
}

void SocketIOComponent::Session::OnClosed(int code, const std::string& reason) {
    accepted = false;
    {
        std::lock_guard lock(link->sendMutex);
        connectAsked.clear();
        if (link->current == this) {
            link->ready = false;
            link->readyNamespaces.clear();
        }
    }
    Wake();
    if (kicked) return;  // the close event was raised for the server's disconnect
    link->Raise(SocketIOEvent(config.eventCloseName, Json{{"code", code}, {"reason", reason}}));
}

// --- per-frame step (main thread) --------------------------------------------

void SocketIOComponent::Update() {
    if (!initialized_) return;
    link_->playing = virel::Application::isPlaying();

    std::deque<SocketIOEvent> events;
    {
        std::lock_guard lock(link_->eventQueueLock);
        events.swap(link_->eventQueue);
    }
    for (const auto& ev : events) link_->Raise(ev);

    DeliverAcks();

    auto ws = socket();
    if (session_) {
        const bool open = ws && ws->IsConnected();
        if (session_->wsSeen.exchange(open) != open) session_->Wake();  // the ping worker starts or rests
    }
    // Connected means accepted: the server's connect packet, not the
    // WebSocket's opening (that is `open`).
    const bool now = session_ && session_->accepted;
    if (now != acceptedSeen_) {
        acceptedSeen_ = now;
        link_->Raise(SocketIOEvent(now ? config.eventConnectName : config.eventDisconnectName));
    }

    std::optional<Ack> expired;
    {
        std::lock_guard lock(link_->ackMutex);
        if (!link_->ackList.empty() && link_->ackList.front().AgeSeconds() >= config.ackExpirationTime) {
            expired.emplace(std::move(link_->ackList.front()));
            link_->ackList.pop_front();
        }
    }
    if (expired) {
        std::ostringstream text;
        text << "no acknowledgement within " << config.ackExpirationTime << " s";
        expired->Invoke(AckFailure(text.str()));
    }
}

void SocketIOComponent::DeliverAcks() {
    std::deque<Packet> acks;
    std::deque<std::pair<std::int32_t, std::string>> failed;
    {
        std::lock_guard lock(link_->ackQueueLock);
        acks.swap(link_->ackQueue);
        failed.swap(link_->failedAcks);
    }
    auto take = [&](std::int32_t id) {
        std::optional<Ack> ack;
        std::lock_guard lock(link_->ackMutex);
        auto& list = link_->ackList;
        auto it = std::find_if(list.begin(), list.end(), [&](const Ack& a) { return a.packetId == id; });
        if (it != list.end()) {
            ack.emplace(std::move(*it));
            list.erase(it);
        }
        return ack;
    };
    for (const auto& packet : acks)
        if (auto ack = take(packet.id)) ack->Invoke(*packet.json);  // else expired meanwhile
    for (const auto& [id, reason] : failed)
        if (auto ack = take(id)) ack->Invoke(AckFailure(reason));
}

void SocketIOComponent::OnDestroy() {
    {
        // Waits for a listener running on another thread, then keeps all out.
        std::unique_lock<std::shared_mutex> lock;
        if (raiseDepth == 0) lock = std::unique_lock(link_->gate);
        link_->alive = false;
    }
    StopSession();
    {
        std::lock_guard lock(link_->sendMutex);
        link_->mode = Link::Mode::Closed;
    }
    // Waiting emits end too: completions hear false (an awaitable emit is
    // done); acknowledgement actions are dropped with the other listeners.
    link_->FailBuffered("the component was destroyed");
    // Listeners and actions may hold script objects: they go on this thread.
    std::lock_guard handlers(link_->handlersMutex);
    link_->handlers.clear();
    link_->anyHandlers.clear();
    std::lock_guard acks(link_->ackMutex);
    link_->ackList.clear();
}

void SocketIOComponent::OnApplicationQuit() {
    link_->playing = false;
    if (!IsConnected()) return;
    Close();
    // The process is about to end: give the close packets a short, bounded
    // time to reach the server.
    session_->WaitFinished(std::chrono::milliseconds(kQuitWait));
}

// --- sending -----------------------------------------------------------------

Json SocketIOComponent::Payload(const std::string& ev) { return Json::array({ev}); }
Json SocketIOComponent::Payload(const std::string& ev, const std::string& str) { return Json::array({ev, str}); }
Json SocketIOComponent::Payload(const std::string& ev, const Json& data) { return Json::array({ev, data}); }

Packet SocketIOComponent::EventPacket(Json payload, std::int32_t id) const {
    return Packet(EnginePacketType::MESSAGE, SocketPacketType::EVENT, 0, "/", id, std::move(payload));
}

std::int32_t SocketIOComponent::RegisterAck(AckAction action) {
    // Registered before the frame goes out, so an answer cannot outrun it.
    std::lock_guard lock(link_->ackMutex);
    const std::int32_t id = ++link_->packetId;
    link_->ackList.emplace_back(id, std::move(action));
    return id;
}

void SocketIOComponent::DropAck(std::int32_t id) {
    std::lock_guard lock(link_->ackMutex);
    auto& list = link_->ackList;
    auto it = std::find_if(list.begin(), list.end(), [&](const Ack& a) { return a.packetId == id; });
    if (it != list.end()) list.erase(it);
}

std::optional<std::string> SocketIOComponent::EncodeForSend(const Packet& packet, std::int32_t ackId) {
    if (Tracing()) Trace("[SocketIO] " + packet.ToString());
    try {
        return encoder_.Encode(packet);
    } catch (const SocketIOException& e) {
        Trace(e.ToString());
        if (ackId > 0) DropAck(ackId);
        return std::nullopt;
    }
}

namespace {

// Sends a frame now when the session is ready, keeps it while the client is
// connecting or reconnecting, and fails it before Connect and after Close.
void Deliver(SocketIOComponent::Link& link, WebSocket* ws, BufferedEmit item);

}  // namespace

void SocketIOComponent::EmitPacket(const Packet& packet, std::int32_t ackId, std::vector<std::string> attachments) {
    auto frame = EncodeForSend(packet, ackId);
    if (!frame) return;
    Deliver(*link_, socket().get(), BufferedEmit{std::move(*frame), ackId, nullptr, packet.nsp, std::move(attachments)});
}

void SocketIOComponent::EmitPacketAsync(const Packet& packet, std::function<void(bool)> onComplete,
                                        std::int32_t ackId) {
    auto frame = EncodeForSend(packet, ackId);
    if (!frame) return;
    Deliver(*link_, socket().get(), BufferedEmit{std::move(*frame), ackId, std::move(onComplete), packet.nsp});
}

EmitTask SocketIOComponent::EmitTaskFor(const Packet& packet, std::int32_t ackId) {
    EmitTask task;
    task.state_ = std::make_shared<EmitTask::State>();
    if (Tracing()) Trace("[SocketIO] " + packet.ToString());
    std::string frame;
    try {
        frame = encoder_.Encode(packet);
    } catch (const SocketIOException&) {
        // The awaitable form hands the failure to its awaiter instead of tracing it.
        task.state_->error = std::current_exception();
        if (ackId > 0) DropAck(ackId);
        return task;
    }
    Deliver(*link_, socket().get(), BufferedEmit{std::move(frame), ackId,
                                                 [state = task.state_](bool ok) {
                                                     state->sent = ok;
                                                     state->completed = true;
                                                 },
                                                 packet.nsp});
    return task;
}

namespace {

void Deliver(SocketIOComponent::Link& link, WebSocket* ws, BufferedEmit item) {
    std::unique_lock lock(link.sendMutex);
    using Mode = SocketIOComponent::Link::Mode;
    if (link.mode != Mode::Running) {
        lock.unlock();
        link.Fail(item, link.mode == Mode::Idle ? "not connected: Connect has not been called" : "not connected");
        return;
    }
    if (link.mode == Mode::Running && link.ready && ws && ws->IsConnected() && link.NamespaceReady(item.nsp) &&
        (item.nsp == "/" || !link.BufferHolds(item.nsp))) {
        SendItem(*ws, item);
        return;
    }
    if (link.buffer.size() >= link.bufferLimit) {
        lock.unlock();
        link.Fail(item, "not connected and the emit buffer is full (" + std::to_string(link.bufferLimit) + ")");
        return;
    }
    link.buffer.push_back(std::move(item));
}

}  // namespace

void SocketIOComponent::EmitAcked(Json payload, AckAction action) {
    const std::int32_t id = RegisterAck(std::move(action));
    EmitPacket(EventPacket(std::move(payload), id), id);
}

void SocketIOComponent::EmitAckedAsync(Json payload, AckAction action, std::function<void(bool)> onComplete) {
    const std::int32_t id = RegisterAck(std::move(action));
    EmitPacketAsync(EventPacket(std::move(payload), id), std::move(onComplete), id);
}

EmitTask SocketIOComponent::EmitAckedTask(Json payload, AckAction action) {
    const std::int32_t id = RegisterAck(std::move(action));
    return EmitTaskFor(EventPacket(std::move(payload), id), id);
}

void SocketIOComponent::Emit(const std::string& ev) { EmitPacket(EventPacket(Payload(ev), -1)); }
void SocketIOComponent::Emit(const std::string& ev, const std::string& str) {
    EmitPacket(EventPacket(Payload(ev, str), -1));
}
void SocketIOComponent::Emit(const std::string& ev, const Json& data) { EmitPacket(EventPacket(Payload(ev, data), -1)); }
void SocketIOComponent::Emit(const std::string& ev, AckAction action) { EmitAcked(Payload(ev), std::move(action)); }
void SocketIOComponent::Emit(const std::string& ev, const Json& data, AckAction action) {
    EmitAcked(Payload(ev, data), std::move(action));
}

void SocketIOComponent::EmitAsync(const std::string& ev, SendCompletion onComplete) {
    EmitPacketAsync(EventPacket(Payload(ev), -1), std::move(onComplete.fn));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const std::string& str, SendCompletion onComplete) {
    EmitPacketAsync(EventPacket(Payload(ev, str), -1), std::move(onComplete.fn));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const Json& data, SendCompletion onComplete) {
    EmitPacketAsync(EventPacket(Payload(ev, data), -1), std::move(onComplete.fn));
}
void SocketIOComponent::EmitAsync(const std::string& ev, AckAction action, SendCompletion onComplete) {
    EmitAckedAsync(Payload(ev), std::move(action), std::move(onComplete.fn));
}
void SocketIOComponent::EmitAsync(const std::string& ev, const Json& data, AckAction action,
                                  SendCompletion onComplete) {
    EmitAckedAsync(Payload(ev, data), std::move(action), std::move(onComplete.fn));
}

EmitTask SocketIOComponent::EmitAsync(const std::string& ev) { return EmitTaskFor(EventPacket(Payload(ev), -1), -1); }
EmitTask SocketIOComponent::EmitAsync(const std::string& ev, const std::string& str) {
    return EmitTaskFor(EventPacket(Payload(ev, str), -1), -1);
}
EmitTask SocketIOComponent::EmitAsync(const std::string& ev, const Json& data) {
    return EmitTaskFor(EventPacket(Payload(ev, data), -1), -1);
}
EmitTask SocketIOComponent::EmitAsync(const std::string& ev, AckAction action) {
    return EmitAckedTask(Payload(ev), std::move(action));
}
EmitTask SocketIOComponent::EmitAsync(const std::string& ev, const Json& data, AckAction action) {
    return EmitAckedTask(Payload(ev, data), std::move(action));
}

void SocketIOComponent::EmitTo(const std::string& nsp, const std::string& ev, const Json& args, AckAction action) {
    Json payload = Json::array({ev});
    if (args.is_array()) {
        for (const auto& arg : args) payload.push_back(arg);
    } else {
        payload.push_back(args);
    }
    const std::string space = NamespaceName(nsp);
    // Binary values travel as attachments: placeholders in the text frame,
    // their bytes in the binary frames after it.
    std::vector<std::string> attachments;
    TakeAttachments(payload, attachments);
    const auto type = attachments.empty() ? SocketPacketType::EVENT : SocketPacketType::BINARY_EVENT;
    const auto count = static_cast<std::int32_t>(attachments.size());
    // (Before Connect there is no session, and the emit fails anyway.)
    if (!attachments.empty() && session_ && session_->revision == 3)
        for (auto& bytes : attachments) bytes.insert(bytes.begin(), kEio3BinaryPrefix);
    const std::int32_t id = action ? RegisterAck(std::move(action)) : -1;
    EmitPacket(Packet(EnginePacketType::MESSAGE, type, count, space, id, std::move(payload)), id, std::move(attachments));
}

std::string SocketIOComponent::NamespaceName(const std::string& nsp) {
    if (nsp.empty() || nsp == "/") return "/";
    if (nsp[0] != '/' || nsp.find_first_of(",?") != std::string::npos)
        throw std::invalid_argument("a namespace starts with / and holds no comma or ?: " + nsp);
    return nsp;
}

void SocketIOComponent::Join(const std::string& nsp) {
    const std::string space = NamespaceName(nsp);
    if (space == "/") return;  // always joined
    {
        std::lock_guard lock(link_->sendMutex);
        if (std::find(link_->joined.begin(), link_->joined.end(), space) != link_->joined.end()) return;
        link_->joined.push_back(space);
    }
    // Connected already: ask now; otherwise the server's connect does.
    if (session_ && session_->accepted) session_->SendConnect(space);
}

void SocketIOComponent::Leave(const std::string& nsp) {
    const std::string space = NamespaceName(nsp);
    if (space == "/") return;
    std::deque<BufferedEmit> failed;
    bool wasReady = false;
    {
        std::lock_guard lock(link_->sendMutex);
        wasReady = link_->NamespaceReady(space);
        if (session_) std::erase(session_->connectAsked, space);
        std::erase(link_->joined, space);
        std::erase(link_->readyNamespaces, space);
        failed = link_->TakeBuffered(space);
    }
    for (auto& item : failed) link_->Fail(item, "left " + space + " before it could be sent");
    if (wasReady && session_ && session_->ws)
        session_->ws->Send(encoder_.Encode(Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, -1, space, -1, std::nullopt)));
}

void SocketIOComponent::OnNamespace(const std::string& nsp, const std::string& ev, EventCallback callback) {
    const std::string key = HandlerKey(NamespaceName(nsp), ev);
    std::lock_guard lock(link_->handlersMutex);
    link_->handlers[key].push_back(std::move(callback));
}

std::string SocketIOComponent::sessionId() const {
    std::lock_guard lock(link_->sidMutex);
    return link_->sessionId;
}

void SocketIOComponent::EmitClose() {
    // Straight to the connection: these are never kept for a reconnect.
    auto ws = socket();
    if (!ws) return;
    for (const Packet& packet :
         {Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, -1, "/", -1, std::nullopt),
          Packet(EnginePacketType::CLOSE)}) {
        if (auto frame = EncodeForSend(packet, -1)) ws->Send(std::move(*frame));
    }
}

// --- workers -------------------------------------------------------------------

void SocketIOComponent::Session::ConnectionWorker() {
    const std::int64_t first = std::max<std::int64_t>(config.reconnectDelay, 1);
    const std::int64_t stable = std::max<std::int64_t>(Millis(config.reconnectStableTime), 0);
    std::int64_t backoff = first;
    std::mt19937 random(std::random_device{}());
    // Pauses before the next attempt, doubling up to five seconds, with up to
    // a quarter of jitter on top (also at the cap), so that a server that is
    // down or drops every connection at once is not hammered, and many
    // clients do not come back in step.
    auto pauseAndGrow = [&] {
        std::uniform_int_distribution<std::int64_t> jitter(0, backoff / 4);
        Pause(backoff + jitter(random));
        backoff = std::min(backoff * 2, kLongestReconnectPause);
    };
    bool wasOpen = false;
    auto openedAt = std::chrono::steady_clock::now();
    while (running) {
        if (ws->IsConnected()) {
            // Idle until the WebSocket closes (OnClosed wakes this thread);
            // the bounded wait only guards against a missed wake.
            std::unique_lock lock(workerMutex);
            workerCv.wait_for(lock, kIdleCheck, [this] { return !running || !ws->IsConnected(); });
            continue;
        }
        if (wasOpen) {
            wasOpen = false;
            const auto up = std::chrono::steady_clock::now() - openedAt;
            if (up >= std::chrono::milliseconds(stable)) {
                backoff = first;
            } else {
                pauseAndGrow();
            }
            if (!running) break;
        }
        if (ws->Connect()) {
            lastServerPing = SteadyMillis();
            wasOpen = true;
            openedAt = std::chrono::steady_clock::now();
            continue;
        }
        pauseAndGrow();
    }
    // Closes after the frames already queued (the close packets); this
    // thread may wait for it, nobody waits for this thread (but for a
    // bounded time at quit).
    ws->Shutdown();
    std::lock_guard lock(workerMutex);
    finished = true;
    workerCv.notify_all();
}

void SocketIOComponent::Session::WatchServerPings() {
    // Revision 4: the server pings every interval; without a ping for the
    // interval and the time-out the connection is lost (the connection
    // worker reconnects).
    while (running) {
        if (!wsSeen) {
            std::unique_lock lock(workerMutex);
            workerCv.wait_for(lock, kIdleCheck, [this] { return !running || wsSeen; });
            lastServerPing = SteadyMillis();
            continue;
        }
        const std::int64_t due = lastServerPing + PingInterval() + PingTimeout();
        const std::int64_t now = SteadyMillis();
        if (now >= due) {
            Trace("[SocketIO] No ping from the server within " + std::to_string(PingInterval() + PingTimeout()) + " ms");
            ws->CloseAsync();
            lastServerPing = now;
            continue;
        }
        std::unique_lock lock(workerMutex);
        workerCv.wait_for(lock, std::chrono::milliseconds(due - now + 1));
    }
}

void SocketIOComponent::Session::PingWorker() {
    if (revision == 4) return WatchServerPings();
    while (running) {
        if (!wsSeen) {
            // Until the main thread sees the WebSocket open (it wakes this thread).
            std::unique_lock lock(workerMutex);
            workerCv.wait_for(lock, kIdleCheck, [this] { return !running || wsSeen; });
            continue;
        }
        thPinging = true;
        thPong = false;
        ws->Send(encoder.Encode(Packet(EnginePacketType::PING)));
        const auto pingTime = std::chrono::steady_clock::now();
        auto waited = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pingTime)
                .count();
        };
        while (running && ws->IsConnected() && thPinging && waited() < PingTimeout()) {
            std::unique_lock lock(workerMutex);
            workerCv.wait_for(lock, std::chrono::milliseconds(std::min(kPongPoll, PingTimeout() - waited() + 1)),
                              [this] { return !running || !thPinging; });
        }
        if (!running) break;
        if (!thPong) ws->CloseAsync();  // the connection worker reconnects
        // The pause is measured from the ping; a new open packet may change
        // the interval meanwhile.
        while (running && waited() < PingInterval()) {
            std::unique_lock lock(workerMutex);
            workerCv.wait_for(lock, std::chrono::milliseconds(PingInterval() - waited()));
        }
    }
}

}  // namespace Quillan::Net
