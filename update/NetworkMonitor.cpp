#include "update/NetworkMonitor.h"

#include <nlohmann/json.hpp>

#include "engine/Time.h"

namespace pravel {

namespace {
float Now() { return virel::Time::timeSinceLevelLoad(); }
}  // namespace

void NetworkMonitor::ReadFields(const nlohmann::json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == "sampleTime" && it->is_number())
            sampleTime = it->get<float>();
        else
            throw std::runtime_error("NetworkMonitor: unknown or bad field \"" + it.key() + "\"");
    }
}

void NetworkMonitor::Restart() {
    _time = Now();
    _started = true;
}

void NetworkMonitor::Stop() { _started = false; }

void NetworkMonitor::Start() {
    _reachability = virel::Application::internetReachability();
    _time = Now();
    _started = true;
}

void NetworkMonitor::Update() {
    if (!_started) return;
    if (Now() - _time < sampleTime) return;
    auto current = virel::Application::internetReachability();
    if (current != _reachability) {
        _reachability = current;
        if (_listener) _listener->OnReachablityChanged(current);
    }
    _time = Now();
}

}  // namespace pravel
