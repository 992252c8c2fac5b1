/*
 * Counts fixed steps in static fields, so the figures can be read without an instance; one
 * persistent scene object supplies the FixedUpdate calls that advance them.
 */
#include "core/GameStats.h"

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace Quillan::Core {

bool GameStats::Debug = false;
int GameStats::_frames = 0;
float GameStats::_timer = 1.0f;
std::int64_t GameStats::_totalFrames = 0;

void GameStats::Initialize() {
    // A fresh engine world (tests) starts the counts afresh.
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] {
            _frames = 0;
            _timer = 1.0f;
            _totalFrames = 0;
        });
        return true;
    }();
    (void)listening;
    if (virel::SceneObject::Find("GameStats")) return;
    auto obj = virel::SceneObject::Create("GameStats");
    obj->AddComponent<GameStats>();
    virel::Object::DontDestroyOnLoad(obj);
}

void GameStats::FixedUpdate() {
    ++_frames;
    ++_totalFrames;
    _timer -= virel::Time::deltaTime();
    // With a deltaTime of 0.25 the count reads 1, 2, 3, then 0 on the fourth step. Overshoot below
    // zero is dropped, not carried into the next window.
    if (_timer <= 0) {
        _frames = 0;
        _timer = 1.0f;
    }
}

}  // namespace Quillan::Core
