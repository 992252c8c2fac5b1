#include "update/Downloader.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Time.h"
#include "update/FileIO.h"

namespace pravel {

namespace {

float Now() { return virel::Time::realtimeSinceStartup(); }

std::string Fixed2(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return text;
}

}  // namespace

VIREL_REGISTER_COMPONENT(Downloader);

Downloader::Downloader() = default;

void Downloader::ReadFields(const nlohmann::json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == "maxDownloads" && it->is_number_integer()) {
            maxDownloads = it->get<std::int32_t>();
        } else if (it.key() == "sampleTime" && it->is_number()) {
            sampleTime = it->get<float>();
        } else {
            throw std::runtime_error("Downloader: unknown or bad field \"" + it.key() + "\"");
        }
    }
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
    _downloads.push_back(task);
    std::int64_t partial = FileLength(task->tempPath());
    _size += partial >= 0 ? len - partial : len;
}

bool Downloader::IsQueuedOrRunning(const Download* task) const {
    auto same = [task](const std::shared_ptr<Download>& d) { return d.get() == task; };
    return std::any_of(_tostart.begin(), _tostart.end(), same) ||
           std::any_of(_progressing.begin(), _progressing.end(), same);
}

std::int32_t Downloader::FreeSlots() const {
    std::int32_t busy = static_cast<std::int32_t>(_tostart.size());
    for (const auto& d : _progressing)
        if (!d->verified()) ++busy;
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

void Downloader::StartDownload() {
    _tostart.clear();
    _lastSize = 0;
    _finishedIndex = 0;
    for (const auto& d : _downloads)
        if (d->verified()) ++_finishedIndex;
    _started = true;
    _downloadIndex = 0;
    _startTime = Now();
    _lastTime = 0;
    Feed(FreeSlots());
}

void Downloader::Stop() {
    _tostart.clear();
    for (auto& task : _progressing) {
        if (task->verified()) continue;
        task->Dispose();
        auto fresh = task->Clone();
        fresh->completed = [this](Download& d) { OnFinished(d); };
        _downloads[static_cast<std::size_t>(task->id)] = fresh;
    }
    _progressing.clear();
    _started = false;
}

void Downloader::Restart() {
    _started = true;
    _downloadIndex = 0;
    _startTime = Now();
    _lastTime = 0;
    Feed(FreeSlots());
}

void Downloader::Clear() {
    _finishedIndex = 0;
    _downloadIndex = 0;
    _startTime = 0;
    _lastTime = 0;
    _lastSize = 0;
    _size = 0;
    _position = 0;
    _started = false;
    for (auto& task : _progressing) task->Dispose();
    _progressing.clear();
    _downloads.clear();
    _tostart.clear();
}

void Downloader::OnFinished(Download& /*download*/) {
    Feed(1);
    ++_finishedIndex;
    virel::Debug::Log("OnFinished:" + std::to_string(_finishedIndex) + ", " + std::to_string(_downloads.size()));
    if (_finishedIndex == static_cast<std::int32_t>(_downloads.size())) {
        _started = false;
        if (onFinished) {
            auto callback = onFinished;
            callback();
        }
    }
}

std::int64_t Downloader::GetDownloadSize() const {
    std::int64_t sum = _size;
    for (const auto& d : _downloads) sum += d->position - d->len;
    return sum;
}

void Downloader::Update() {
    // The last task completes (and ends the pass) between frames; the step
    // after it still sweeps the finished tasks so each gets its finish line.
    if (!_started && _progressing.empty()) return;
    while (_started && !_tostart.empty()) {
        auto task = _tostart.front();
        _tostart.erase(_tostart.begin());
        _progressing.push_back(task);
        try {
            task->Start();
        } catch (const std::exception& e) {
            // The temporary file could not be opened or moved: a failure of
            // this task, retried like any other.
            task->error = e.what();
            task->Dispose();
        }
        virel::Debug::Log("Start Download:" + task->url);
        if (!_started && _downloads.empty()) return;  // cleared from a callback
    }
    for (std::size_t i = 0; i < _progressing.size();) {
        auto task = _progressing[i];
        task->Update();
        if (!task->finished()) {
            ++i;
            continue;
        }
        if (!task->error.empty() && _started) {
            virel::Debug::LogError("Download Error:" + task->url + ", " + task->error);
            task->Dispose();
            try {
                task->Start();
            } catch (const std::exception& e) {
                task->error = e.what();
                task->Dispose();
            }
            virel::Debug::Log("Retry Download：" + task->url);
            ++i;
        } else if (task->error.empty()) {
            _progressing.erase(_progressing.begin() + static_cast<std::ptrdiff_t>(i));
            virel::Debug::Log("Finish Download：" + task->url);
        } else {
            ++i;
        }
    }
    if (!_started) return;
    float elapsed = Now() - _startTime;
    if (elapsed - _lastTime >= sampleTime) {
        // Summing every task's bytes is only needed when a sample is taken.
        _position = GetDownloadSize();
        _speed = static_cast<float>(_position - _lastSize) / (elapsed - _lastTime);
        if (onUpdate) onUpdate(_position, _size, _speed);
        _lastTime = elapsed;
        _lastSize = _position;
    }
}

void Downloader::OnDestroy() { Clear(); }

std::string Downloader::GetDisplaySpeed(float downloadSpeed) {
    if (downloadSpeed >= 1048576) return Fixed2(downloadSpeed * BYTES_2_MB, "MB/s");
    if (downloadSpeed >= 1024) return Fixed2(downloadSpeed * (1.0f / 1024), "KB/s");
    return Fixed2(downloadSpeed, "B/s");
}

std::string Downloader::GetDisplaySize(std::int64_t downloadSize) {
    if (downloadSize >= 1048576) return Fixed2(static_cast<float>(downloadSize) * BYTES_2_MB, "MB");
    if (downloadSize >= 1024) return Fixed2(static_cast<double>(downloadSize / 1024), "KB");
    return Fixed2(static_cast<double>(downloadSize), "B");
}

}  // namespace pravel
