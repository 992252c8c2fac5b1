#pragma once
// Watches the network reachability and tells its listener about changes,
// polling every sampleTime seconds.

#include <string>

#include "engine/Application.h"
#include "engine/Component.h"

namespace pravel {

class INetworkMonitorListener {
public:
    virtual ~INetworkMonitorListener() = default;
    virtual void OnReachablityChanged(virel::NetworkReachability reachability) = 0;
};

class NetworkMonitor : public virel::Behaviour {
public:
    std::string TypeName() const override { return "NetworkMonitor"; }

    INetworkMonitorListener* listener() const { return _listener; }
    void setListener(INetworkMonitorListener* listener) { _listener = listener; }
    // Polling interval in seconds.
    float sampleTime = 0.5f;

    void Restart();
    void Stop();

    void Start() override;
    void Update() override;
    const virel::FieldTable* Fields() const override;

private:
    virel::NetworkReachability _reachability = virel::NetworkReachability::NotReachable;
    INetworkMonitorListener* _listener = nullptr;
    float _time = 0;
    bool _started = false;
};

}  // namespace pravel
