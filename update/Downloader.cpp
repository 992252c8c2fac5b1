#include "update/Downloader.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "update/FileIO.h"
#include "update/RetryPolicy.h"
#include "update/UpdateTexts.h"

namespace pravel {

namespace {

float Now() { return virel::Time::realtimeSinceStartup(); }

std::string Fixed2(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return text;
}

// Passes running now, and whether completions are being delivered between
// frames (then the end of a pass waits for the next frame's step).
int g_running = 0;
bool g_betweenFrames = false;

// Weight of the newest sample in the smoothed speed.
constexpr float kSpeedWeight = 0.3f;
// Seconds without a byte after which the speed shown is 0.
constexpr float kStandstillSeconds = 2.0f;
constexpr std::int64_t kGiB = 1ll << 30;
// Samples before the remaining time is estimated.
constexpr int kSteadySamples = 4;

}  // namespace

Downloader::Downloader() = default;

const virel::FieldTable* Downloader::Fields() const {
    static const virel::FieldTable table = virel::UnknownOrBadTable(
        {virel::fields::Integer<Downloader, std::int32_t>("maxDownloads", &Downloader::maxDownloads).About("Downloads that run at once."),
         virel::fields::Float("sampleTime", &Downloader::sampleTime).About("Shortest interval between two download speed samples, in seconds.")});
    return &table;
}

void Downloader::AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                             const std::string& hash, std::int64_t len) {
    auto task = std::make_shared<Download>();
    task->id = static_cast<std::int32_t>(_downloads.size());
    task->name = filename;
    task->len = len;
    task->hash = hash;
    task->url = url;
    task->savePath = savePath;
    task->completed = [this](Download& d) { OnFinished(d); };
    // A route that gives way to the plain file: the pass has that much more to fetch.
    task->resized = [this](Download& d, std::int64_t frameLen) { _size += d.len - frameLen; };
    // A frame being decoded gives its slot to the next download at once.
    task->transferred = [this](Download&) {
        FillSlots();
        StartQueued();
    };
    _downloads.push_back(task);
    _retry.emplace_back();
    // A temporary file longer than its record fails its check and is fetched
    // again whole.
    std::int64_t partial = FileLength(task->tempPath());
    _size += partial >= 0 && partial <= len ? len - partial : len;
}

bool Downloader::IsQueuedOrRunning(const Download* task) const {
    auto same = [task](const std::shared_ptr<Download>& d) { return d.get() == task; };
    return std::any_of(_tostart.begin(), _tostart.end(), same) ||
           std::any_of(_progressing.begin(), _progressing.end(), same) ||
           std::any_of(_waiting.begin(), _waiting.end(), [task](const Waiting& w) { return w.task.get() == task; });
}

std::int32_t Downloader::FreeSlots() const {
    std::int32_t busy = static_cast<std::int32_t>(_tostart.size());
    for (const auto& d : _progressing)
        if (!d->verified() && !d->applying()) ++busy;
    return std::max(0, maxDownloads - busy);
}

void Downloader::Feed(std::int32_t count) {
    const auto total = static_cast<std::int32_t>(_downloads.size());
    while (count > 0 && _downloadIndex < total) {
        const auto& task = _downloads[static_cast<std::size_t>(_downloadIndex++)];
        if (task->verified() || IsQueuedOrRunning(task.get())) continue;
        _tostart.push_back(task);
        --count;
    }
}

void Downloader::FillSlots() {
    float now = Now();
    // Retries whose wait is over go first, in the order they failed.
    for (auto it = _waiting.begin(); it != _waiting.end() && FreeSlots() > 0;) {
        if (it->retryAt > now) {
            ++it;
            continue;
        }
        _retrying.push_back(it->task.get());
        _tostart.push_back(std::move(it->task));
        it = _waiting.erase(it);
    }
    Feed(FreeSlots());
}

void Downloader::StartQueued() {
    // A task that completes inside its own Start (a complete temporary file)
    // feeds the next from its completion; the loop here starts it.
    if (_startingQueued) return;
    _startingQueued = true;
    while (_started && !_tostart.empty()) {
        auto task = _tostart.front();
        _tostart.erase(_tostart.begin());
        _progressing.push_back(task);
        // A file's time budget runs from the first try of its failing streak,
        // so slow failures (time-outs) count in full.
        if (auto& state = _retry[static_cast<std::size_t>(task->id)]; state.failures == 0) state.since = Now();
        auto retried = std::find(_retrying.begin(), _retrying.end(), task.get());
        bool retry = retried != _retrying.end();
        if (retry) _retrying.erase(retried);
        try {
            task->Start();
        } catch (const std::exception& e) {
            // The temporary file could not be opened: a storage failure of
            // this task, retried like any other.
            task->error = e.what();
            task->failure = FailureKind::Storage;
            task->Dispose();
        }
        virel::Debug::Log("Start Download:" + task->url);
        if (retry) virel::Debug::Log("Retry Download：" + task->url);
        if (!_started && _downloads.empty()) break;  // cleared from a callback
    }
    _startingQueued = false;
}

void Downloader::StartDownload() {
    _tostart.clear();
    _waiting.clear();
    _retrying.clear();
    _lastSize = 0;
    _rawLast = 0;
    _position = 0;
    _finishedIndex = 0;
    _finishPending = false;
    for (const auto& d : _downloads)
        if (d->verified()) ++_finishedIndex;
    for (auto& r : _retry) r = RetryState{};
    _refetched = false;
    if (!_started) ++g_running;
    _started = true;
    _downloadIndex = 0;
    _startTime = Now();
    _lastTime = 0;
    _lastMoved = 0;
    _samples = 0;
    Feed(FreeSlots());
    // The first transfers start now, not at the next frame's step.
    StartQueued();
}

std::shared_ptr<Download> Downloader::Fresh(const std::shared_ptr<Download>& task) {
    auto fresh = task->Clone();
    fresh->completed = [this](Download& d) { OnFinished(d); };
    _downloads[static_cast<std::size_t>(task->id)] = fresh;
    return fresh;
}

void Downloader::Halt() {
    _tostart.clear();
    _waiting.clear();
    _retrying.clear();
    for (auto& task : _progressing) {
        if (task->verified()) continue;
        task->Dispose();
        Fresh(task);
    }
    _progressing.clear();
    if (_started) --g_running;
    _started = false;
}

void Downloader::Stop() { Halt(); }

void Downloader::Restart() {
    if (!_started) ++g_running;
    _started = true;
    _downloadIndex = 0;
    _startTime = Now();
    _lastTime = 0;
    _lastMoved = 0;
    _samples = 0;
    _rawLast = GetDownloadSize();
    Feed(FreeSlots());
}

void Downloader::RetryFailed() {
    for (auto& r : _retry) r = RetryState{};
    Restart();
}

void Downloader::Clear() {
    _finishedIndex = 0;
    _downloadIndex = 0;
    _startTime = 0;
    _lastTime = 0;
    _lastMoved = 0;
    _samples = 0;
    _lastSize = 0;
    _rawLast = 0;
    _size = 0;
    _position = 0;
    if (_started) --g_running;
    _started = false;
    _finishPending = false;
    for (auto& task : _progressing) task->Dispose();
    _progressing.clear();
    _downloads.clear();
    _tostart.clear();
    _waiting.clear();
    _retrying.clear();
    _retry.clear();
    _refetched = false;
}

void Downloader::OnFinished(Download& download) {
    if (static_cast<std::size_t>(download.id) < _retry.size()) _retry[static_cast<std::size_t>(download.id)] = {};
    FillSlots();
    ++_finishedIndex;
    virel::Debug::Log("OnFinished:" + std::to_string(_finishedIndex) + ", " + std::to_string(_downloads.size()));
    if (_finishedIndex == static_cast<std::int32_t>(_downloads.size())) {
        if (_started) --g_running;
        _started = false;
        // Between frames the pass ends in the next frame's step, so the
        // driver's merge and hand-over run inside a frame.
        if (g_betweenFrames)
            _finishPending = true;
        else
            FinishPass();
        return;
    }
    // The next download starts now, not at the next frame.
    StartQueued();
}

void Downloader::FinishPass() {
    _finishPending = false;
    if (onFinished) {
        auto callback = onFinished;
        callback();
    }
}

std::int64_t Downloader::GetDownloadSize() const {
    std::int64_t sum = _size;
    for (const auto& d : _downloads) sum += d->position - d->len;
    return sum;
}

bool Downloader::HandleFailure(const std::shared_ptr<Download>& task) {
    virel::Debug::LogError("Download Error:" + task->url + ", " + task->error);
    task->Dispose();
    const RetryPolicy& policy = RetryPolicy::Current();
    float now = Now();
    RetryState& state = _retry[static_cast<std::size_t>(task->id)];
    ++state.failures;
    UpdateFailure failure{task->failure, task->name, task->error};
    if (policy.GiveUp(state.failures, now - state.since)) {
        virel::Debug::LogError("Download failed " + std::to_string(state.failures) + " times, stopping (" +
                               FailureKindName(failure.kind) + "): " + task->url);
        Halt();
        if (onFailed) onFailed(failure);
        return false;
    }
    // A new list cannot help a device that cannot write.
    if (state.failures >= policy.refetchAfter && !_refetched && onRefetch && failure.kind != FailureKind::Storage) {
        _refetched = true;
        virel::Debug::LogWarning("Download failed " + std::to_string(state.failures) +
                                 " times, fetching the version list again: " + task->url);
        Halt();
        onRefetch(failure);
        return false;
    }
    // The slot goes to the next file while this one waits.
    auto it = std::find(_progressing.begin(), _progressing.end(), task);
    if (it != _progressing.end()) _progressing.erase(it);
    _waiting.push_back({task, now + static_cast<float>(policy.Delay(state.failures, RetryPolicy::Draw()))});
    return true;
}

void Downloader::Update() {
    if (_finishPending) {
        FinishPass();
        return;
    }
    // The last task completes (and ends the pass) between frames; the step
    // after it still sweeps the finished tasks so each gets its finish line.
    if (!_started && _progressing.empty()) return;
    if (_started) {
        FillSlots();
        StartQueued();
    }
    for (std::size_t i = 0; i < _progressing.size();) {
        auto task = _progressing[i];
        task->Update();
        if (!task->finished()) {
            ++i;
            continue;
        }
        if (!task->error.empty() && _started) {
            if (!HandleFailure(task)) return;
            // The task left the list (it waits for its retry).
        } else if (task->error.empty()) {
            _progressing.erase(_progressing.begin() + static_cast<std::ptrdiff_t>(i));
            virel::Debug::Log("Finish Download：" + task->url);
        } else {
            ++i;
        }
    }
    if (!_started) return;
    FillSlots();
    StartQueued();
    float elapsed = Now() - _startTime;
    if (elapsed - _lastTime >= sampleTime) {
        // Summing every task's bytes is only needed when a sample is taken.
        // A file that must start again from byte 0 makes the sum drop: the
        // progress shown holds until it has caught up, and the speed counts
        // only bytes that arrived.
        std::int64_t raw = GetDownloadSize();
        float sample = std::max<float>(0, static_cast<float>(raw - _rawLast) / (elapsed - _lastTime));
        _rawLast = raw;
        _speed = _lastTime <= 0 && _speed <= 0 ? sample : kSpeedWeight * sample + (1 - kSpeedWeight) * _speed;
        // Nothing arriving for a while reads as a standstill, not a slow fade.
        if (sample > 0) _lastMoved = elapsed;
        if (elapsed - _lastMoved >= kStandstillSeconds) _speed = 0;
        ++_samples;
        _position = std::clamp<std::int64_t>(raw, _position, std::max<std::int64_t>(_size, _position));
        if (onUpdate) onUpdate(_position, _size, _speed);
        _lastTime = elapsed;
        _lastSize = _position;
    }
}

void Downloader::OnDestroy() { Clear(); }

bool Downloader::PumpBetweenFrames(double deadline, bool wakeOnRequest) {
    if (g_betweenFrames) return false;
    const bool pass = g_running > 0;
    if (!pass && !wakeOnRequest) return false;
    double left = deadline - virel::Runtime::clock().Now();
    if (left <= 0) return false;
    const std::size_t active = virel::WebRequest::activeCount();
    if (!pass && active == 0) return false;
    g_betweenFrames = true;
    bool woke = false;
    try {
        woke = virel::WebRequest::PumpUntil(
            [&] { return pass ? g_running <= 0 : virel::WebRequest::activeCount() < active; }, left);
    } catch (...) {
        g_betweenFrames = false;
        throw;
    }
    g_betweenFrames = false;
    return woke;
}

std::string Downloader::GetDisplaySpeed(float downloadSpeed) {
    downloadSpeed = std::max(0.0f, downloadSpeed);
    if (downloadSpeed >= 1048576) return Fixed2(downloadSpeed * BYTES_2_MB, "MB/s");
    if (downloadSpeed >= 1024) return Fixed2(downloadSpeed * (1.0f / 1024), "KB/s");
    return Fixed2(downloadSpeed, "B/s");
}

std::string Downloader::GetDisplaySize(std::int64_t downloadSize) {
    downloadSize = std::max<std::int64_t>(0, downloadSize);
    if (downloadSize > 1024 * (1ll << 20)) return Fixed2(static_cast<double>(downloadSize) / kGiB, "GB");
    if (downloadSize >= 1048576) return Fixed2(static_cast<float>(downloadSize) * BYTES_2_MB, "MB");
    if (downloadSize >= 1024) return Fixed2(static_cast<double>(downloadSize / 1024), "KB");
    return Fixed2(static_cast<double>(downloadSize), "B");
}

double Downloader::RemainingSeconds() const {
    // A few samples first: the smoothed speed of the first second says little.
    if (_samples < kSteadySamples || _speed <= 0) return -1;
    return static_cast<double>(std::max<std::int64_t>(0, _size - _position)) / _speed;
}

std::string Downloader::GetDisplayTime(double seconds) {
    auto whole = static_cast<std::int64_t>(std::max(0.0, seconds) + 0.5);
    if (whole >= 3600)
        return UpdateTexts::Get("time.hours", {std::to_string(whole / 3600), std::to_string(whole % 3600 / 60)});
    if (whole >= 60) return UpdateTexts::Get("time.minutes", {std::to_string(whole / 60), std::to_string(whole % 60)});
    return UpdateTexts::Get("time.seconds", {std::to_string(whole)});
}

}  // namespace pravel
