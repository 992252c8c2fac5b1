#pragma once
// The download scheduler of one update pass: runs at most maxDownloads tasks
// at once, retries failed ones, measures progress and speed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "update/Download.h"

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
    // Minimum interval between speed samples, in seconds.
    float sampleTime = 0.5f;

    void AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                     const std::string& hash, std::int64_t len);
    void StartDownload();
    // Interrupts the running tasks, keeping their partial files.
    void Stop();
    // Continues a stopped pass: every task not yet verified runs to its end.
    void Restart();
    void Clear();
    void OnFinished(Download& download);
    // size + the bytes of every task's temporary file - the lengths of all tasks.
    std::int64_t GetDownloadSize() const;

    static std::string GetDisplaySpeed(float downloadSpeed);
    static std::string GetDisplaySize(std::int64_t downloadSize);

    const std::vector<std::shared_ptr<Download>>& downloads() const { return _downloads; }
    std::int64_t size() const { return _size; }
    std::int64_t position() const { return _position; }
    float speed() const { return _speed; }
    bool started() const { return _started; }
    std::int32_t finishedCount() const { return _finishedIndex; }

    void Update() override;
    void OnDestroy() override;
    void ReadFields(const nlohmann::json& fields) override;

private:
    // Queues the next tasks that are neither verified nor queued or running,
    // up to maxDownloads at once.
    void Feed(std::int32_t count);
    bool IsQueuedOrRunning(const Download* task) const;
    std::int32_t FreeSlots() const;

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
};

}  // namespace pravel
