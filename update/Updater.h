#pragma once
// The update driver of the first scene: copies the packaged content when it
// is at least as new as the device's, fetches the server's version list,
// asks before downloading, lets the Downloader fetch the changed files,
// merges them into the data file "res" and reports the resource version.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "update/NetworkMonitor.h"
#include "update/UpdateFailure.h"
#include "update/VFile.h"

namespace virel {
class WebRequest;
}

namespace pravel {

class ContentTrust;
class Downloader;
struct RouteList;
struct TagList;
struct SignedList;
struct TrustVerdict;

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

class Updater;

// What the update driver needs of the layers above it. Unset ones are
// skipped (the program's services install reports them by name).
struct UpdaterSeams {
    // The asset manager's download directory (the driver's save path).
    std::function<void(const std::string& updatePath)> assetsSetUpdatePath;
    // The asset manager drops what it has loaded (a clear of the content).
    std::function<void()> assetsClear;
    // The hand-over to the game scene once a pass has completed; none when
    // the run ends with the update.
    std::function<virel::Routine(Updater&)> loadGameScene;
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
    // Files fetched again whatever the device seems to hold (found damaged
    // inside "res" by a content check).
    std::set<std::string> repair;
    // Further content servers with the same content, tried after baseURL.
    std::vector<std::string> mirrors;
    // Keys the server's version list must be signed with; none: the content
    // is checked by its CRC-32 texts only.
    std::shared_ptr<const ContentTrust> trust;
    // Takes an unsigned server list older than the device's content (the
    // operator rolls back); without it such a list is skipped like an
    // untrusted one. Signed lists are never taken below the device's.
    bool allowOlderContent = false;
    // Read the server's "ver.routes" and download compressed forms and
    // deltas where they are smaller (off: every file travels plain).
    bool useRoutes = true;
    // The content tags the game needs at start, separated by commas: the
    // check and the pass cover the untagged files and these tags' only
    // ("ver.tags"). Empty: every file, as without tags.
    std::string tags;
    // When the version list cannot be had from any server (no network, server
    // down, after the retries) and the device holds every file its own list
    // needs before the game: start with that content without asking. Without
    // it the failure prompt offers "离线进入" beside 重试.
    bool offlineOk = false;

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
    // The pass completed without the server, with the device's content.
    bool startedOffline() const { return _startedOffline; }
    // Empty when the device holds every file its own list needs before the
    // game (the untagged ones and those of `tags`); else why it cannot start
    // without the server.
    std::string OfflineShortfall();

    // Runs when a pass has completed, after the version report.
    std::function<void()> onCompleted;
    // Runs each time the update stops on a failure and asks the player to
    // retry or quit (after the automatic retries); an unattended run ends here.
    std::function<void(const UpdateFailure&)> onFailed;

    // How the driver reaches the layers above it (UpdaterSeams); the
    // program's services install fills them once at start-up.
    static UpdaterSeams& seams();

    static std::string PlatformName(virel::RuntimePlatform platform);
    static std::string GetBasePath();
    std::string GetDownloadURL(const std::string& filename) const;
    // The file's URL on content server `server` (0: baseURL, then the mirrors).
    std::string ServerURL(std::size_t server, const std::string& filename) const;
    std::size_t ServerCount() const { return 1 + mirrors.size(); }
    // What a download asks server `server` for: the object at `path` (beside
    // "ver") by a URL naming `hash`, the checksum text of its bytes, so no
    // cache answers with other bytes (ContentURL.h). Every kind of object
    // fetched by its content (files, compressed forms, deltas) goes through it.
    std::string ContentURL(std::size_t server, const std::string& path, const std::string& hash) const;

    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool focus) override;
    void OnDestroy() override;
    const virel::FieldTable* Fields() const override;

private:
    void OnStart();
    void OnMessage(const std::string& msg);
    void OnProgress(float progress);
    void OnVersion(const std::string& ver);
    void AddDownload(const VFile& item);
    void PrepareDownloads();
    void OnUpdate(std::int64_t progress, std::int64_t size, float speed);
    void OnComplete();
    // Shown when the server's version list could not be read: retry or quit.
    void PromptVersionFileFailure(const std::string& detail);
    // No server offers content at least as new as the device's: the device
    // goes on with its own list when its content is whole.
    void KeepDeviceContent(const TrustVerdict& older);
    // The version list could not be fetched: starts offline, offers it, or
    // shows the failure (saying why it cannot start offline when asked to).
    void OnVersionsUnavailable(const std::string& text, const UpdateFailure& failure);
    // Completes the pass with the device's own list and content.
    void StartOffline(const UpdateFailure& failure);
    // Shows a failure with "重试" / "退出": `retry` runs on the first button.
    void PromptFailure(const std::string& text, const UpdateFailure& failure, std::function<void()> retry);
    // The scheduler gave up on a file.
    void OnDownloadFailed(const UpdateFailure& failure);
    // The scheduler asks for the version list again after repeated failures.
    void OnRefetch(const UpdateFailure& failure);
    // Merges the downloads into "res" and reloads it; on failure prompts
    // (retry redoes the merge) and answers false.
    bool Merge();
    // Bytes the merge's new "res" takes.
    std::int64_t MergeBytes() const;
    // Whether `needed` bytes fit on the device; prompts when not.
    bool EnoughSpace(std::int64_t needed, const std::string& file, std::function<void()> retry);
    // Fetches the server's list into "ver.part" and checks it, retrying with
    // back-off; the error text (empty on success) and its kind.
    // Under trust its sidecar is fetched and checked too (`refusal` says why
    // a list was refused); several servers are asked in order.
    virel::Routine FetchVersions(std::string* error, FailureKind* kind, TrustVerdict* refusal);
    // Puts the fetched list (and its sidecar) in place of the device's.
    void AcceptFetchedList();
    // Prepares the downloads, over the routes of "ver.routes" when there is
    // something to fetch and the server has a usable route list.
    virel::Routine PrepareWithRoutes();
    // A check started from inside a running check begins on the next frame.
    void StartUpdateLater() { _restartPending = true; }

    virel::Routine Checking();
    virel::Routine RequestCopy();
    virel::Routine RequestVersions();
    // Copies the packaged content; `copied` turns false when the data file's copy failed.
    virel::Routine UpdateCopy(std::vector<VFile> versions, std::string basePath, bool* copied);
    // Whether the device's "res" is already the packaged one (same version,
    // length and index), so the packaged copy can be skipped.
    bool HoldsPackagedDisk(const std::vector<VFile>& packaged) const;
    // Puts the packaged "ver" (and "ver.sig", when packaged) in place of the device's.
    virel::Routine InstallPackagedLists();
    virel::Routine RefetchVersions();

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
    bool _startedOffline = false;
    bool _refetched = false;  // the list was fetched again during this check
    float _downloadShown = 0;  // the download fraction shown, never lowered within a check
    // The server that gave the version list; downloads start there.
    std::size_t _server = 0;
    // The accepted signed list of _versions (with trust only).
    std::shared_ptr<const SignedList> _signed;
    // What the last FetchVersions fetched: its server and signed list.
    std::size_t _fetchedServer = 0;
    std::shared_ptr<const SignedList> _fetchedSigned;
    // The route list asked for beside the version list of _fetchedServer.
    std::shared_ptr<virel::WebRequest> _fetchedRoutes;
    // The route list of _versions, or null (every file plain).
    std::shared_ptr<const RouteList> _routes;
    // The tag list of _versions when `tags` narrows the pass, or null (every file).
    std::shared_ptr<const TagList> _tags;
    std::set<std::string> _wanted;  // WantedTags() of the pass
    // The tags of `tags`, empty when it names none (or is not readable).
    std::set<std::string> WantedTags() const;
    // Whether the pass fetches the file `name`.
    bool Wanted(const std::string& name) const;
};

}  // namespace pravel
