/*
 * Queues scene loads given as JSON text and runs them, oldest first, from an end-of-frame hook.
 * LoadSceneFromTextAsync installs the hook through Ensure, queues a TextSceneLoad and returns that
 * same object, so the caller can set its callback before the load runs. The queue and the listener
 * flag share one process-wide State.
 */
#include "assets/EnginePumps.h"

#include <deque>

#include "assets/Assets.h"
#include "engine/Log.h"
#include "engine/Runtime.h"

namespace pravel {

namespace {

class TextSceneLoad : public virel::AsyncOperation {
public:
    std::string name;
    std::string json;
    virel::LoadSceneMode mode = virel::LoadSceneMode::Single;

    void Run() {
        std::string refused;
        int sink = virel::Debug::AddSink([&](const virel::LogLine& line) {
            if (line.level == virel::LogLevel::Error && refused.empty()) refused = line.text;
        });
        virel::Scene* scene = virel::SceneManager::LoadSceneFromText(name, json, mode);
        // The sink captures the local `refused` by reference, so it has to go before Run returns.
        virel::Debug::RemoveSink(sink);
        if (!scene) error_ = refused.empty() ? "Scene '" + name + "' couldn't be loaded" : refused;
        progress_ = 1.0f;
        // Set before the callback, which therefore sees a finished operation even when the load
        // failed.
        done_ = true;
        if (completed) completed(*this);
    }
};

struct State {
    bool listening = false;
    std::deque<std::shared_ptr<TextSceneLoad>> sceneLoads;
};

State& state() {
    static State s;
    return s;
}

void RunSceneLoads() {
    auto& loads = state().sceneLoads;
    // Loads asked for while these run wait for the next frame.
    std::deque<std::shared_ptr<TextSceneLoad>> now;
    // `now` also keeps each load alive if a callback triggers a reset that clears the queue.
    now.swap(loads);
    for (auto& load : now) load->Run();
}

}  // namespace

void EnginePumps::Ensure() {
    State& s = state();
    // The flag keeps repeated calls from adding a second listener; the hook below is requested
    // every time because a reset removes it.
    if (!s.listening) {
        s.listening = true;
        virel::Runtime::AddResetListener([] {
            state().sceneLoads.clear();
            Assets::Reset();
        });
    }
    virel::Runtime::EnsureHook(virel::FramePhase::EndOfFrame, RunSceneLoads);
}

std::shared_ptr<virel::AsyncOperation> EnginePumps::LoadSceneFromTextAsync(std::string name, std::string json,
                                                                           virel::LoadSceneMode mode) {
    Ensure();
    auto load = std::make_shared<TextSceneLoad>();
    load->name = std::move(name);
    load->json = std::move(json);
    load->mode = mode;
    state().sceneLoads.push_back(load);
    return load;
}

}  // namespace pravel
