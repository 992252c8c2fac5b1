#pragma once
// The socket component on the real frame loop, for tests against the real
// Socket.IO peers: Init and Connect with the usual events recorded, frames
// stepped until a condition holds (bounded).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "net/SocketIOComponent.h"

namespace Quillan::Net {

using namespace std::chrono_literals;

// One raised event as a test sees it.
struct Seen {
    std::string name;
    std::string data;  // JSON text, empty without data
    bool mainThread;
    std::string args;  // JSON text of every argument
};

class SocketIOFixture : public ::testing::Test {
protected:
    void SetUp() override {
        virel::Runtime::Reset();
        object_ = virel::SceneObject::Create("Socket");
        io = object_->AddComponent<SocketIOComponent>();
        ASSERT_TRUE(io);
    }
    void TearDown() override {
        io.reset();
        object_.reset();
        virel::Runtime::Reset();
    }

    // Init with `config` and record the usual events (and any in `extra`).
    void Start(const std::string& url, QSocketConfig config, std::vector<std::string> extra = {}) {
        io->debugMethod = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            traces_.push_back(line);
        };
        io->Init(url, config);
        for (const auto& name : {config.eventOpenName, config.eventConnectName, config.eventDisconnectName,
                                 config.eventErrorName, config.eventCloseName})
            Record(name);
        for (const auto& name : extra) Record(name);
        io->Connect();
    }
    void Record(const std::string& name) {
        io->On(name, [this](const SocketIOEvent& ev) {
            std::lock_guard lock(mutex_);
            seen_.push_back({ev.name, ev.data ? ev.data->dump() : "", virel::Runtime::IsMainThread(), ev.args.dump()});
        });
    }
    // Events of namespace `nsp` are seen as "NSP:NAME".
    void RecordIn(const std::string& nsp, const std::string& name) {
        io->OnNamespace(nsp, name, [this](const SocketIOEvent& ev) {
            std::lock_guard lock(mutex_);
            seen_.push_back({ev.nsp + ":" + ev.name, ev.data ? ev.data->dump() : "", virel::Runtime::IsMainThread(),
                             ev.args.dump()});
        });
    }
    // Steps frames until `done` holds (bounded).
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            virel::Runtime::StepFor(0.016);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void StepFor(std::chrono::milliseconds span) {
        StepUntil([] { return false; }, span);
    }
    std::vector<Seen> SeenEvents() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<Seen> SeenNamed(const std::string& name) {
        std::vector<Seen> out;
        for (auto& s : SeenEvents())
            if (s.name == name) out.push_back(s);
        return out;
    }
    void ForgetSeen() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    std::size_t Count(const std::string& name) { return SeenNamed(name).size(); }
    bool HasTrace(const std::string& fragment) {
        std::lock_guard lock(mutex_);
        for (auto& t : traces_)
            if (t.find(fragment) != std::string::npos) return true;
        return false;
    }
    bool Connected() {
        return StepUntil([&] { return Count("connect") > 0 && !io->sid().empty(); });
    }

    std::shared_ptr<SocketIOComponent> io;

private:
    virel::Ref<virel::SceneObject> object_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::vector<std::string> traces_;
};

}  // namespace Quillan::Net
