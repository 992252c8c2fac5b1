#pragma once
// Frame statistics: counts fixed simulation steps overall and within the
// current one-second window. FPS is the running count of the window (it
// climbs to about the fixed-step rate and drops to 0 at the step that ends
// the window), not the last window's total.

#include <cstdint>

#include "engine/Component.h"

namespace Quillan::Core {

class GameStats : public virel::Behaviour {
public:
    // Copied from the start-up component's debug flag before Initialize.
    static bool Debug;

    std::string TypeName() const override { return "GameStats"; }

    // Creates the scene object "GameStats" (kept across scene loads) unless
    // one exists.
    static void Initialize();
    static float FPS() { return static_cast<float>(_frames); }
    static std::int64_t TotalFrames() { return _totalFrames; }

    void FixedUpdate() override;

private:
    static int _frames;
    static float _timer;
    static std::int64_t _totalFrames;
};

}  // namespace Quillan::Core
