/*
 * Compares the current reachability with the last one seen, every sampleTime seconds while
 * started, and tells the listener of a difference.
 */
#include "update/NetworkMonitor.h"

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/Time.h"

namespace pravel {

namespace {
float Now() { return virel::Time::timeSinceLevelLoad(); }
}  // namespace

const virel::FieldTable* NetworkMonitor::Fields() const {
    static const virel::FieldTable table =
        virel::UnknownOrBadTable({virel::fields::Float("sampleTime", &NetworkMonitor::sampleTime).About("Seconds between two checks of the network reachability.")});
    return &table;
}

// Unlike Start, this keeps the last reachability seen, so a change that happened while stopped is
// reported at the next check.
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
        // Stored even when no listener is set, so a listener added later does not hear of this
        // change.
        _reachability = current;
        if (_listener) _listener->OnReachablityChanged(current);
    }
    _time = Now();
}

}  // namespace pravel
