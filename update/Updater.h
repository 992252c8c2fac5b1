#pragma once
// The update driver of the first scene: copies the packaged content when it
// is at least as new as the device's, fetches the server's version list,
// asks before downloading, lets the Downloader fetch the changed files,
// merges them into the data file "res" and reports the resource version.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "update/NetworkMonitor.h"
#include "update/VFile.h"

namespace pravel {

class ContentTrust;
class Downloader;

// Receives what the driver reports.
class IUpdater {
public:
    virtual ~IUpdater() = default;
    virtual void OnStart() = 0;
    virtual void OnMessage(const std::string& msg) = 0;
    virtual void OnProgress(float progress) = 0;
    virtual void OnVersion(const std::string& ver) = 0;
    virtual void OnClear() = 0;
};

class Updater : public virel::Behaviour, public INetworkMonitorListener {
public:
    enum class Step : std::int32_t { Wait = 0, Copy = 1, Coping = 2, Versions = 3, Prepared = 4, Download = 5 };

    Updater();
    ~Updater() override;
    std::string TypeName() const override { return "Updater"; }

    // Settings.
    std::string baseURL = "http://127.0.0.1:7888/DLC/";
    std::string gameScene = "Game.virel";
    bool development = false;
    bool enableVFS = true;
    // Further content servers with the same content, tried after baseURL.
    std::vector<std::string> mirrors;
    // Keys the server's version list must be signed with; none: the content
    // is checked by its CRC-32 texts only.
    std::shared_ptr<const ContentTrust> trust;

    IUpdater* listener() const { return _listener; }
    void setListener(IUpdater* listener) { _listener = listener; }

    void StartUpdate();
    // Asks before clearing all downloaded content.
    void Clear();
    void OnClear();
    void Quit();
    void CopyLocalAB();
    void OnReachablityChanged(virel::NetworkReachability reachability) override;

    Step step() const { return _step; }
    const std::string& savePath() const { return _savePath; }
    const std::string& platform() const { return _platform; }
    const std::vector<VFile>& versions() const { return _versions; }
    // True once a pass has completed (merged and reported).
    bool completed() const { return _completed; }

    // Runs when a pass has completed, after the version report.
    std::function<void()> onCompleted;

    // How the driver reaches the layers above it: the asset manager's
    // download directory and its clear, and the hand-over to the game scene.
    // The program installs them at start-up; unset ones are skipped.
    static std::function<void(const std::string& updatePath)> assetsSetUpdatePath;
    static std::function<void()> assetsClear;
    static std::function<virel::Routine(Updater&)> loadGameScene;

    static std::string PlatformName(virel::RuntimePlatform platform);
    static std::string GetBasePath();
    std::string GetDownloadURL(const std::string& filename) const;

    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool focus) override;
    void OnDestroy() override;
    void ReadFields(const nlohmann::json& fields) override;

private:
    void OnStart();
    void OnMessage(const std::string& msg);
    void OnProgress(float progress);
    void OnVersion(const std::string& ver);
    void AddDownload(const VFile& item);
    void PrepareDownloads();
    void OnUpdate(std::int64_t progress, std::int64_t size, float speed);
    void OnComplete();
    // Shown when the data file could not be read or rewritten: retry or quit.
    void PromptVersionFileFailure();
    // A check started from inside a running check begins on the next frame.
    void StartUpdateLater() { _restartPending = true; }

    virel::Routine Checking();
    virel::Routine RequestCopy();
    virel::Routine RequestVersions();
    virel::Routine UpdateCopy(std::vector<VFile> versions, std::string basePath);

    Step _step = Step::Wait;
    IUpdater* _listener = nullptr;
    std::shared_ptr<Downloader> _downloader;
    std::shared_ptr<NetworkMonitor> _monitor;
    std::string _platform;
    std::string _savePath;
    std::vector<VFile> _versions;
    bool _reachabilityChanged = false;
    virel::RoutineHandle _checking;
    bool _restartPending = false;
    bool _completed = false;
};

}  // namespace pravel
