#include "net/SocketIOComponent.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/Log.h"
#include "engine/Application.h"
#include "net/SocketIOException.h"

namespace Quillan::Net {

namespace {
constexpr std::int64_t kLongestReconnectPause = 5000;  // ms
constexpr std::int64_t kPongPoll = 200;                // ms
}  // namespace

// --- EmitTask ---------------------------------------------------------------

bool EmitTask::IsDone() const {
    if (!state_ || state_->error || state_->completed) return true;
    return !wsConnected_ || !*wsConnected_;
}

bool EmitTask::Result() const {
    if (!state_) return false;
    if (state_->error) std::rethrow_exception(state_->error);
    return state_->completed && state_->sent;
}

bool EmitTask::Wait(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (state_ && !state_->error && !state_->completed && socket_ && socket_->IsConnected() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Result();
}

// --- set-up -----------------------------------------------------------------

SocketIOComponent::SocketIOComponent() = default;

SocketIOComponent::~SocketIOComponent() { StopWorkers(); }

void SocketIOComponent::Init(std::string url_, std::optional<QSocketConfig> config_, MessageHandler onMessage) {
    config = config_ ? std::move(*config_) : QSocketConfig::Default();
    if (!onMessage) {
        OnMessage = [this](WebSocket& sender, const std::string& message) { HandleFrame(sender, message); };
    } else {
        OnMessage = [onMessage = std::move(onMessage)](WebSocket& sender, const std::string& message) {
            onMessage(sender, message);
        };
    }
    url = std::move(url_);
    {
        std::lock_guard lock(handlersMutex_);
        handlers_.clear();
        anyHandlers_.clear();
    }
    {
        std::lock_guard lock(ackMutex_);
        ackList_.clear();
        packetId_ = 0;
    }
    {
        std::lock_guard lock(socketMutex_);
        sid_.clear();
    }
    connected_ = false;
    if (!debugMethod) debugMethod = DefaultTrace{this};
    initialized_ = true;
    if (config.autoConnect) Connect();
}

void SocketIOComponent::Connect() {
    if (connected_) return;  // one connection per component; Close first
    StopWorkers();           // the previous workers, if Close left them ending

    auto ws = std::make_shared<WebSocket>(url);
    {
        std::lock_guard lock(socketMutex_);
        for (const auto& [name, value] : headers_) ws->SetHeader(name, value);
    }
    ws->OnOpen = [this](WebSocket&) { EmitEvent(config.eventOpenName); };
    ws->OnError = [this](WebSocket&, const std::string& message) { HandleError(message); };
    ws->OnClose = [this](WebSocket&, int, const std::string&) { EmitEvent(config.eventCloseName); };
    ws->OnMessage = [this](WebSocket& sender, const std::string& text) {
        if (OnMessage) OnMessage(sender, text);
    };
    {
        std::lock_guard lock(socketMutex_);
        ws_ = ws;
    }
    *wsConnected_ = false;
    connected_ = true;
    socketThread_ = std::thread([this, ws] { ConnectionWorker(ws); });
    pingThread_ = std::thread([this, ws] { PingWorker(ws); });
}

void SocketIOComponent::Close() {
    EmitClose();
    connected_ = false;
    std::lock_guard lock(workerMutex_);
    workerCv_.notify_all();
}

void SocketIOComponent::SetHeader(const std::string& header, const std::string& value) {
    std::shared_ptr<WebSocket> ws;
    {
        std::lock_guard lock(socketMutex_);
        auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return h.first == header; });
        if (it != headers_.end()) {
            it->second = value;
        } else {
            headers_.emplace_back(header, value);
        }
        ws = ws_;
    }
    if (ws) ws->SetHeader(header, value);
}

std::shared_ptr<WebSocket> SocketIOComponent::socket() const {
    std::lock_guard lock(socketMutex_);
    return ws_;
}

std::string SocketIOComponent::sid() const {
    std::lock_guard lock(socketMutex_);
    return sid_;
}

std::int32_t SocketIOComponent::LastPacketId() const {
    std::lock_guard lock(ackMutex_);
    return packetId_;
}

std::size_t SocketIOComponent::PendingAcks() const {
    std::lock_guard lock(ackMutex_);
    return ackList_.size();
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
    std::lock_guard lock(handlersMutex_);
    handlers_[ev].push_back(std::move(callback));
}

void SocketIOComponent::OnAny(EventCallback callback) {
    std::lock_guard lock(handlersMutex_);
    anyHandlers_.push_back(std::move(callback));
}

void SocketIOComponent::Off(const std::string& ev, const EventCallback& callback) {
    std::unique_lock lock(handlersMutex_);
    auto list = handlers_.find(ev);
    if (list == handlers_.end()) {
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
    if (list->second.empty()) handlers_.erase(list);
}

void SocketIOComponent::EmitEvent(const SocketIOEvent& ev) {
    // A snapshot, so callbacks may call On and Off (for this event too).
    std::vector<EventCallback> callbacks;
    {
        std::lock_guard lock(handlersMutex_);
        auto list = handlers_.find(ev.name);
        if (list != handlers_.end()) callbacks = list->second;
        callbacks.insert(callbacks.end(), anyHandlers_.begin(), anyHandlers_.end());
    }
    for (const auto& callback : callbacks) callback(ev);
}

// --- received frames (WebSocket I/O thread) ----------------------------------

void SocketIOComponent::HandleFrame(WebSocket& sender, const std::string& message) {
    if (Tracing()) Trace("[SocketIO] Raw message: " + message);
    Packet packet = decoder_.Decode(message);
    switch (packet.enginePacketType) {
        case EnginePacketType::OPEN: HandleOpen(packet); break;
        case EnginePacketType::CLOSE: EmitEvent(config.eventCloseName); break;
        case EnginePacketType::PING: sender.Send(encoder_.Encode(Packet(EnginePacketType::PONG))); break;
        case EnginePacketType::PONG:
            thPong_ = true;
            thPinging_ = false;
            {
                std::lock_guard lock(workerMutex_);
                workerCv_.notify_all();
            }
            break;
        case EnginePacketType::MESSAGE: HandleMessage(packet); break;
        default: break;
    }
}

void SocketIOComponent::HandleOpen(const Packet& packet) {
    std::string id;
    if (packet.json && packet.json->is_object()) {
        auto member = packet.json->find("sid");
        if (member != packet.json->end() && member->is_string()) id = member->get<std::string>();
    }
    Trace("[SocketIO] Socket.IO sid: " + id);
    {
        std::lock_guard lock(socketMutex_);
        sid_ = id;
    }
    EmitEvent(config.eventOpenName);
}

void SocketIOComponent::HandleMessage(const Packet& packet) {
    if (!packet.json) return;
    if (packet.socketPacketType == SocketPacketType::ACK) {
        bool pending;
        {
            std::lock_guard lock(ackMutex_);
            pending = std::any_of(ackList_.begin(), ackList_.end(),
                                  [&](const Ack& ack) { return ack.packetId == packet.id; });
        }
        if (pending) {
            std::lock_guard lock(ackQueueLock_);
            ackQueue_.push_back(packet);
        } else {
            Trace("[SocketIO] Ack received for invalid Action: " + std::to_string(packet.id));
        }
    } else if (packet.socketPacketType == SocketPacketType::EVENT) {
        SocketIOEvent ev = parser_.Parse(*packet.json);
        std::lock_guard lock(eventQueueLock_);
        eventQueue_.push_back(std::move(ev));
    }
}

void SocketIOComponent::HandleError(const std::string& message) {
    if (!playing_) return;
    EmitEvent(SocketIOEvent(config.eventErrorName, Json(message)));
}

// --- per-frame step (main thread) --------------------------------------------

void SocketIOComponent::Update() {
    if (!initialized_) return;
    playing_ = virel::Application::isPlaying();

    std::deque<SocketIOEvent> events;
    {
        std::lock_guard lock(eventQueueLock_);
        events.swap(eventQueue_);
    }
    for (const auto& ev : events) EmitEvent(ev);

    std::deque<Packet> acks;
    {
        std::lock_guard lock(ackQueueLock_);
        acks.swap(ackQueue_);
    }
    for (const auto& packet : acks) {
        std::optional<Ack> ack;
        {
            std::lock_guard lock(ackMutex_);
            auto it = std::find_if(ackList_.begin(), ackList_.end(),
                                   [&](const Ack& a) { return a.packetId == packet.id; });
            if (it == ackList_.end()) continue;  // expired meanwhile
            ack.emplace(std::move(*it));
            ackList_.erase(it);
        }
        ack->Invoke(*packet.json);
    }

    auto ws = socket();
    const bool now = ws && ws->IsConnected();
    if (now != *wsConnected_) {
        *wsConnected_ = now;
        EmitEvent(now ? config.eventConnectName : config.eventDisconnectName);
    }

    std::lock_guard lock(ackMutex_);
    if (!ackList_.empty() && ackList_.front().AgeSeconds() >= config.ackExpirationTime) ackList_.pop_front();
}

void SocketIOComponent::OnDestroy() { StopWorkers(); }

void SocketIOComponent::OnApplicationQuit() {
    playing_ = false;
    if (connected_) Close();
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
    std::lock_guard lock(ackMutex_);
    const std::int32_t id = ++packetId_;
    ackList_.emplace_back(id, std::move(action));
    return id;
}

void SocketIOComponent::DropAck(std::int32_t id) {
    std::lock_guard lock(ackMutex_);
    auto it = std::find_if(ackList_.begin(), ackList_.end(), [&](const Ack& a) { return a.packetId == id; });
    if (it != ackList_.end()) ackList_.erase(it);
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

bool SocketIOComponent::EmitPacket(const Packet& packet, std::int32_t ackId) {
    auto frame = EncodeForSend(packet, ackId);
    if (!frame) return false;
    auto ws = socket();
    return ws && ws->Send(std::move(*frame));
}

void SocketIOComponent::EmitPacketAsync(const Packet& packet, std::function<void(bool)> onComplete,
                                        std::int32_t ackId) {
    auto frame = EncodeForSend(packet, ackId);
    if (!frame) return;
    auto ws = socket();
    if (!ws) {
        if (onComplete) onComplete(false);
        return;
    }
    ws->SendAsync(std::move(*frame), std::move(onComplete));
}

EmitTask SocketIOComponent::EmitTaskFor(const Packet& packet, std::int32_t ackId) {
    EmitTask task;
    task.state_ = std::make_shared<EmitTask::State>();
    task.wsConnected_ = wsConnected_;
    task.socket_ = socket();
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
    if (!task.socket_) {
        task.state_->completed = true;
        return task;
    }
    task.socket_->SendAsync(std::move(frame), [state = task.state_](bool ok) {
        state->sent = ok;
        state->completed = true;
    });
    return task;
}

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

void SocketIOComponent::EmitClose() {
    EmitPacket(Packet(EnginePacketType::MESSAGE, SocketPacketType::DISCONNECT, -1, "/", -1, std::nullopt));
    EmitPacket(Packet(EnginePacketType::CLOSE));
}

// --- workers -------------------------------------------------------------------

bool SocketIOComponent::Pause(std::int64_t ms) {
    std::unique_lock lock(workerMutex_);
    workerCv_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                       [this] { return !connected_; });
    return connected_;
}

void SocketIOComponent::ConnectionWorker(std::shared_ptr<WebSocket> ws) {
    const std::int64_t first = std::max<std::int64_t>(config.reconnectDelay, 1);
    std::int64_t backoff = first;
    std::mt19937 random(std::random_device{}());
    while (connected_) {
        if (ws->IsConnected()) {
            Pause(config.reconnectDelay);
            continue;
        }
        if (ws->Connect()) {
            backoff = first;
            continue;
        }
        // A server that is down must not make this loop spin: wait between
        // attempts, doubling up to five seconds, with jitter so that many
        // clients do not come back in step.
        std::uniform_int_distribution<std::int64_t> jitter(0, backoff / 4);
        Pause(std::min(backoff + jitter(random), kLongestReconnectPause));
        backoff = std::min(backoff * 2, kLongestReconnectPause);
    }
    ws->Close();
}

void SocketIOComponent::PingWorker(std::shared_ptr<WebSocket> ws) {
    const auto timeoutMilis = static_cast<std::int64_t>(std::floor(config.pingTimeout * 1000.0));
    const auto intervalMilis = static_cast<std::int64_t>(std::floor(config.pingInterval * 1000.0));
    while (connected_) {
        if (!*wsConnected_) {
            Pause(config.reconnectDelay);
            continue;
        }
        thPinging_ = true;
        thPong_ = false;
        ws->Send(encoder_.Encode(Packet(EnginePacketType::PING)));
        const auto pingTime = std::chrono::steady_clock::now();
        auto waited = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pingTime)
                .count();
        };
        while (connected_ && ws->IsConnected() && thPinging_ && waited() < timeoutMilis) {
            std::unique_lock lock(workerMutex_);
            workerCv_.wait_for(lock, std::chrono::milliseconds(std::min(kPongPoll, timeoutMilis - waited() + 1)),
                               [this] { return !connected_ || !thPinging_; });
        }
        if (!connected_) break;
        if (!thPong_) ws->Close();  // the connection worker reconnects
        Pause(intervalMilis);
    }
}

void SocketIOComponent::StopWorkers() {
    connected_ = false;
    {
        std::lock_guard lock(workerMutex_);
        workerCv_.notify_all();
    }
    if (socketThread_.joinable()) socketThread_.join();
    if (pingThread_.joinable()) pingThread_.join();
    std::shared_ptr<WebSocket> ws = socket();
    if (ws) ws->Shutdown();
}

VIREL_REGISTER_COMPONENT(SocketIOComponent);

}  // namespace Quillan::Net
