#pragma once
// In development the game runs from the content source tree, so the content
// update is no condition for it: with no content server given the update
// does not run at all, and when the given server does not answer (or the
// update fails in any other way) the game starts anyway, with a warning,
// instead of the failure prompt.

#include <functional>
#include <memory>

namespace pravel {
class Updater;
struct UpdateFailure;
}  // namespace pravel

namespace quillan_client {

class DevelopmentStart {
public:
    // `onStart` runs when the game is started this way (before the hand-over).
    DevelopmentStart(std::shared_ptr<pravel::Updater> updater, std::function<void()> onStart);

    // Hooks the start into the end of every frame; call before the first
    // frame and before the front ends hook in, so a failure prompt is gone
    // before they draw it.
    void Attach();
    // The update does not run; the hand-over starts after the first frame
    // (once the update screen listens to the driver). Call before the first frame.
    void SkipUpdate();
    // The update stopped on a failure: its prompt goes, and the hand-over
    // starts at the end of the frame.
    void OnUpdateFailed(const pravel::UpdateFailure& failure);
    // Whether the game was started without a completed update.
    bool started() const { return state_->started; }

private:
    struct State {
        bool pending = false;
        bool started = false;
    };
    std::shared_ptr<pravel::Updater> updater_;
    std::function<void()> onStart_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quillan_client
