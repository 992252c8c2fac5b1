#pragma once
// The download scheduler of one update pass: runs at most maxDownloads tasks
// at once, starts the next queued one as soon as one finishes, retries failed
// ones after a back-off (RetryPolicy), stops the pass when a file keeps
// failing, and measures progress (never backwards) and a smoothed speed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "update/Download.h"
#include "update/UpdateFailure.h"

namespace pravel {

class Downloader : public virel::Behaviour {
public:
    static constexpr float BYTES_2_MB = 9.5367431640625e-07f;

    Downloader();
    std::string TypeName() const override { return "Downloader"; }

    // Tasks run at once; at least 1.
    std::int32_t maxDownloads = 3;
    std::function<void(std::int64_t position, std::int64_t size, float speed)> onUpdate;
    std::function<void()> onFinished;
    // A file still fails after the retry budget: the pass has stopped (its
    // partial files kept) until RetryFailed(), Restart() or a new pass.
    std::function<void(const UpdateFailure&)> onFailed;
    // A file has failed RetryPolicy::refetchAfter times in a row (once a
    // pass): the pass has stopped so that the version list can be fetched
    // again; the driver then restarts it or builds a new one.
    std::function<void(const UpdateFailure&)> onRefetch;
    // Minimum interval between speed samples, in seconds.
    float sampleTime = 0.5f;

    void AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                     const std::string& hash, std::int64_t len);
    void StartDownload();
    // Interrupts the running tasks, keeping their partial files.
    void Stop();
    // Continues a stopped pass: every task not yet verified runs to its end.
    void Restart();
    // Continues a pass stopped by a failure, with a fresh retry budget.
    void RetryFailed();
    void Clear();
    void OnFinished(Download& download);
    // size + the bytes of every task's temporary file - the lengths of all tasks.
    std::int64_t GetDownloadSize() const;

    static std::string GetDisplaySpeed(float downloadSpeed);
    // Sizes above 1,024 MB in GB; never negative.
    static std::string GetDisplaySize(std::int64_t downloadSize);
    // "3分20秒", "1小时5分", "45秒".
    static std::string GetDisplayTime(double seconds);
    // Seconds left at the current speed once it is steady; -1 before that,
    // and while nothing moves.
    double RemainingSeconds() const;

    const std::vector<std::shared_ptr<Download>>& downloads() const { return _downloads; }
    std::int64_t size() const { return _size; }
    std::int64_t position() const { return _position; }
    float speed() const { return _speed; }
    bool started() const { return _started; }
    std::int32_t finishedCount() const { return _finishedIndex; }
    // Tasks waiting out their back-off before the next try.
    std::size_t waitingCount() const { return _waiting.size(); }

    // While the main loop waits for its next frame, a running pass goes on:
    // completions are delivered and the next downloads start at once, so the
    // frame rate does not bound how many files a second are fetched.
    // Pumps web requests until `deadline` (seconds of the runtime's clock)
    // while a pass runs, and returns true as soon as the pass has ended, so
    // the next frame can take it up at once. With `wakeOnRequest` it also
    // pumps when no pass runs and returns true as soon as a request has
    // finished (a routine waiting on it resumes without waiting out the
    // frame). False when the deadline came first or nothing was pumped. A
    // clock's SleepUntil calls it and sleeps the rest when it answers false.
    static bool PumpBetweenFrames(double deadline, bool wakeOnRequest = false);

    void Update() override;
    void OnDestroy() override;
    const virel::FieldTable* Fields() const override;

private:
    // Queues the next tasks that are neither verified nor queued or running,
    // up to maxDownloads at once.
    void Feed(std::int32_t count);
    bool IsQueuedOrRunning(const Download* task) const;
    std::int32_t FreeSlots() const;
    // Queues retries whose wait is over, then new tasks, into free slots.
    void FillSlots();
    // Starts every queued task now.
    void StartQueued();
    // A finished task with an error: back off, ask for the list again, or
    // stop the pass. False when the pass has stopped.
    bool HandleFailure(const std::shared_ptr<Download>& task);
    // Stops the pass, keeping partial files (as Stop) and the retry counts.
    void Halt();
    std::shared_ptr<Download> Fresh(const std::shared_ptr<Download>& task);
    void FinishPass();

    struct RetryState {
        int failures = 0;     // consecutive failures of the file
        float since = 0;      // start of the first try of them
    };
    struct Waiting {
        std::shared_ptr<Download> task;
        float retryAt = 0;
    };

    std::vector<std::shared_ptr<Download>> _downloads;
    std::vector<std::shared_ptr<Download>> _tostart;
    std::vector<std::shared_ptr<Download>> _progressing;
    std::int32_t _finishedIndex = 0;
    std::int32_t _downloadIndex = 0;
    float _startTime = 0;
    float _lastTime = 0;
    std::int64_t _lastSize = 0;
    std::int64_t _size = 0;
    std::int64_t _position = 0;
    float _speed = 0;
    bool _started = false;
    std::vector<RetryState> _retry;  // by task id
    std::vector<Waiting> _waiting;
    std::vector<const Download*> _retrying;  // queued again after a failure
    bool _refetched = false;
    bool _startingQueued = false;
    bool _finishPending = false;
    std::int64_t _rawLast = 0;  // unclamped progress at the last sample
    float _lastMoved = 0;       // when a sample last saw bytes arrive
    int _samples = 0;           // speed samples of this run
};

}  // namespace pravel
