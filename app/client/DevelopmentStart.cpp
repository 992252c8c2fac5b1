/*
 * Starts the game without a completed update by raising a flag that a late-frame hook acts on.
 * SkipUpdate and OnUpdateFailed only set `pending`; the hook from Attach then stops the driver,
 * calls onStart and hands over to the game scene, at most once. The flags sit in a shared State,
 * so the hook can still read them if this object goes first.
 */
#include "app/client/DevelopmentStart.h"

#include <utility>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "update/MessageBox.h"
#include "update/UpdateFailure.h"
#include "update/Updater.h"

namespace quillan_client {

DevelopmentStart::DevelopmentStart(std::shared_ptr<pravel::Updater> updater, std::function<void()> onStart)
    : updater_(std::move(updater)), onStart_(std::move(onStart)) {}

void DevelopmentStart::SkipUpdate() {
    virel::Debug::Log("development: no content server given, so no content update; the game runs from the source tree");
    // Disabled before its first frame, the driver never starts its check.
    updater_->setEnabled(false);
    state_->pending = true;
}

void DevelopmentStart::OnUpdateFailed(const pravel::UpdateFailure& failure) {
    virel::Debug::LogWarning("development: the content update failed (" +
                             std::string(pravel::FailureKindName(failure.kind)) + ", " + failure.file +
                             "): " + failure.detail + "; the game runs from the source tree");
    ::MessageBox::CloseAll();
    state_->pending = true;
}

void DevelopmentStart::Attach() {
    // At the end of a frame, never inside the driver's own routine.
    virel::Runtime::AddHook(virel::FramePhase::Late, [updater = updater_, onStart = onStart_, state = state_] {
        // A second failure sets `pending` again but finds `started` true, so the hand-over is not
        // repeated.
        if (!state->pending || state->started) return;
        state->pending = false;
        state->started = true;
        // Stopped before the load starts: the load runs as a coroutine of the same updater and
        // would be stopped with the rest.
        updater->StopAllCoroutines();
        updater->setEnabled(false);
        if (onStart) onStart();
        if (auto& load = pravel::Updater::seams().loadGameScene)
            updater->StartCoroutine(load(*updater));
        else
            virel::Application::Quit(0);  // the run ends with the update
    });
}

}  // namespace quillan_client
