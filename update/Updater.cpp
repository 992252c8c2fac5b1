#include "update/Updater.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "engine/Application.h"
#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/web/WebRequest.h"
#include "update/Downloader.h"
#include "update/FileIO.h"
#include "update/ContentBound.h"
#include "update/ContentTrust.h"
#include "update/ContentURL.h"
#include "update/FileRoute.h"
#include "update/ListFetch.h"
#include "update/MessageBox.h"
#include "update/RepairList.h"
#include "update/RetryPolicy.h"
#include "update/TagFetch.h"
#include "update/RouteFetch.h"
#include "update/SignedFetch.h"
#include "update/StaleFiles.h"
#include "update/Storage.h"
#include "update/UpdateTexts.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;
using Quillan::Core::Log;
using virel::Application;
using virel::NetworkReachability;

// One set of hooks shared by all updaters, created on first use. Each hook is tested before it is
// called, so an unset one is skipped.
UpdaterSeams& Updater::seams() {
    static UpdaterSeams s;
    return s;
}

namespace {

// The request is already sent when this returns. The caller waits for it, by co_await or by
// polling IsDone, and then disposes of it.
std::shared_ptr<virel::WebRequest> FileRequest(const std::string& url, const std::string& path) {
    auto request = virel::WebRequest::Get(url);
    request->SetBodyToFile(path);
    request->Send();
    return request;
}

}  // namespace

Updater::Updater() = default;
Updater::~Updater() = default;

const virel::FieldTable* Updater::Fields() const {
    static const virel::FieldTable table = virel::UnknownOrBadTable(
        {virel::fields::String("baseURL", &Updater::baseURL).About("The content server: files are read from <baseURL>Android/<name>."), virel::fields::String("gameScene", &Updater::gameScene).About("The asset path of the game scene loaded after the update."),
         virel::fields::Bool("development", &Updater::development).About("The asset manager reads the content source tree instead of bundles (editor mode)."),
         virel::fields::Bool("enableVFS", &Updater::enableVFS).About("Merge the downloaded files into the data file \"res\" after the update."),
         virel::fields::String("tags", &Updater::tags).About("The content tags the game needs at start, separated by commas; empty: every file.")});
    return &table;
}

std::string Updater::PlatformName(virel::RuntimePlatform platform) {
    switch (platform) {
        case virel::RuntimePlatform::OSXPlayer: return "OSX";
        case virel::RuntimePlatform::WindowsPlayer: return "Windows";
        case virel::RuntimePlatform::IPhonePlayer: return "iOS";
        case virel::RuntimePlatform::Android: return "Android";
        default: return {};
    }
}

std::string Updater::GetBasePath() {
    std::string path = Application::streamingAssetsPath();
    switch (Application::platform()) {
        case virel::RuntimePlatform::Android: return path + "/";
        case virel::RuntimePlatform::WindowsPlayer: return "file:///" + path + "/";
        default: return "file://" + path + "/";
    }
}

// Files are asked of the server that gave the accepted list, so the two belong together.
std::string Updater::GetDownloadURL(const std::string& filename) const { return ServerURL(_server, filename); }

std::string Updater::ServerURL(std::size_t server, const std::string& filename) const {
    // Server 0 is baseURL and server n is mirrors[n - 1]; an index past the mirrors falls back to
    // baseURL. With two mirrors, 2 is the last of them.
    const std::string& base = server == 0 || server > mirrors.size() ? baseURL : mirrors[server - 1];
    return base + _platform + "/" + filename;
}

std::string Updater::ContentURL(std::size_t server, const std::string& path, const std::string& hash) const {
    return ObjectURL(ServerURL(server, path), hash);
}

// This and the three relays below do nothing while no listener is set, so the update also runs
// without a screen.
void Updater::OnStart() {
    if (_listener) _listener->OnStart();
}
void Updater::OnMessage(const std::string& msg) {
    if (_listener) _listener->OnMessage(msg);
}
void Updater::OnProgress(float progress) {
    if (_listener) _listener->OnProgress(progress);
}
void Updater::OnVersion(const std::string& ver) {
    if (_listener) _listener->OnVersion(ver);
}

void Updater::Start() {
    // ServerURL appends the platform name straight to the base, so the base must end in a slash:
    // "DLC/" gives "DLC/Android/ver".
    if (baseURL.empty() || baseURL.back() != '/') baseURL += "/";
    for (auto& mirror : mirrors)
        if (mirror.empty() || mirror.back() != '/') mirror += "/";
    if (!trust || !trust->enabled())
        virel::Debug::LogWarning(
            "content is not verified: no trusted public key is configured (the \"trust\" settings); "
            "files are checked by the CRC-32 texts of the server's own list only");
    _downloader = GetComponent<Downloader>();
    _monitor = GetComponent<NetworkMonitor>();
    if (_downloader) {
        // These callbacks carry the pass on once StartDownload has been called; Checking has
        // returned by then.
        _downloader->onUpdate = [this](std::int64_t p, std::int64_t s, float v) { OnUpdate(p, s, v); };
        _downloader->onFinished = [this] { OnComplete(); };
        _downloader->onFailed = [this](const UpdateFailure& f) { OnDownloadFailed(f); };
        _downloader->onRefetch = [this](const UpdateFailure& f) { OnRefetch(f); };
    }
    if (_monitor) _monitor->setListener(this);
    _savePath = Application::persistentDataPath() + "/DLC/";
    _platform = PlatformName(virel::RuntimePlatform::Android);
    _step = Step::Wait;
    Versions::SetDownloadPath(_savePath);
    if (seams().assetsSetUpdatePath) seams().assetsSetUpdatePath(_savePath);
    // Comes last, because the check needs the paths, the callbacks and the Wait step set above.
    StartUpdate();
}

// Takes up a pending restart a frame later. StartUpdate stops the running Checking, so starting
// from here keeps that coroutine from stopping itself midway.
void Updater::Update() {
    if (_restartPending) {
        // Cleared before the call, so a restart asked for while StartUpdate runs is kept for the
        // next frame.
        _restartPending = false;
        StartUpdate();
    }
}

void Updater::StartUpdate() {
    Log::Print(Application::streamingAssetsPath());
    Log::Print(_savePath);
    OnStart();
    if (_checking.IsRunning()) StopCoroutine(_checking);
    _refetched = false;
    _downloadShown = 0;
    // What the start-up found damaged after an earlier update.
    for (const auto& name : ReadRepairList(_savePath)) repair.insert(name);
    _checking = StartCoroutine(Checking());
}

virel::Routine Updater::Checking() {
    std::error_code ec;
    if (!fs::is_directory(_savePath)) fs::create_directories(_savePath, ec);
    if (_step == Step::Wait) {
        _step = Step::Copy;
        enableVFS = true;
    }
    if (_step == Step::Copy) co_await RequestCopy();
    if (_step == Step::Versions) {
        co_await RequestVersions();
    } else if (_step == Step::Coping) {
        std::vector<VFile> packaged;
        bool readable = true;
        try {
            packaged = Versions::LoadVersions(_savePath + "ver.tmp", false);
        } catch (const std::exception& e) {
            // A packaged list that cannot be read whole is not copied from.
            virel::Debug::LogException(e);
            readable = false;
        }
        if (readable) {
            bool copied = true;
            if (HoldsPackagedDisk(packaged))
                Log::Print("The device's data file is the packaged one; not copied again");
            else
                co_await UpdateCopy(std::move(packaged), GetBasePath(), &copied);
            if (copied) co_await InstallPackagedLists();
        }
        _step = Step::Versions;
        co_await RequestVersions();
    }
    if (_step == Step::Prepared) {
        OnMessage(UpdateTexts::Get("status.checking"));
        if (!_downloader || _downloader->downloads().empty()) {
            OnComplete();
            co_return;
        }
        // The downloads and the merge's new "res" must fit before anything starts.
        if (!EnoughSpace(std::max<std::int64_t>(0, _downloader->size()) + MergeBytes(), Versions::Dataname,
                         [this] { StartUpdateLater(); }))
            co_return;
        if (_downloader->size() <= 0) {
            // Every queued file already lies complete in its temporary file:
            // nothing to fetch, but each must still be verified and moved.
            _step = Step::Download;
            _downloader->StartDownload();
            co_return;
        }
        auto box = MessageBox::Show(UpdateTexts::Get("title"),
                                    UpdateTexts::Get("prompt.download", {Downloader::GetDisplaySize(_downloader->size())}),
                                    UpdateTexts::Get("button.download"), UpdateTexts::Get("button.quit"));
        // The answer starts the pass at once, not when this routine is next
        // resumed (a frame later).
        box->onComplete.push_back([this](MessageBox::EventId id) {
            if (id != MessageBox::EventId::Ok) {
                Quit();
                return;
            }
            _step = Step::Download;
            _downloader->StartDownload();
        });
    }
}

// Decides whether the packaged files are copied, by comparing list versions. Packaged 12 against
// local 10 gives Coping, and so do equal numbers; packaged 9 against 10 gives Versions. A failed
// request goes to Versions whatever the local number is. The packaged list stays behind as
// "ver.tmp", which Checking and RequestVersions read later.
virel::Routine Updater::RequestCopy() {
    std::int32_t local = Versions::LoadVersion(_savePath + "ver");
    auto request = FileRequest(GetBasePath() + "ver", _savePath + "ver.tmp");
    co_await request;
    bool ok = request->error().empty();
    std::int32_t packaged = ok ? Versions::LoadVersion(_savePath + "ver.tmp") : -1;
    if (packaged >= local) virel::Debug::LogWarning("本地流目录版本高于或等于网络目录版本");
    _step = ok && packaged >= local ? Step::Coping : Step::Versions;
    request->Dispose();
}

virel::Routine Updater::UpdateCopy(std::vector<VFile> versions, std::string basePath, bool* copied) {
    if (!versions.empty() && versions.front().name == Versions::Dataname) {
        auto request = FileRequest(basePath + Versions::Dataname, _savePath + Versions::Dataname);
        while (!request->IsDone()) {
            OnMessage(UpdateTexts::Get("status.copying"));
            OnProgress(request->downloadProgress());
            co_await virel::NextFrame{};
        }
        if (!request->error().empty()) {
            virel::Debug::LogWarning("Copying the packaged data file failed: " + request->error());
            *copied = false;
        }
        request->Dispose();
        co_return;
    }
    const std::size_t count = versions.size();
    for (std::size_t index = 0; index < count; ++index) {
        const VFile& item = versions[index];
        auto request = FileRequest(basePath + item.name, _savePath + item.name);
        co_await request;
        request->Dispose();
        OnMessage(UpdateTexts::Get("status.copying.count", {std::to_string(index), std::to_string(count)}));
        OnProgress(static_cast<float>(index) / static_cast<float>(count));
    }
}

bool Updater::HoldsPackagedDisk(const std::vector<VFile>& packaged) const {
    if (packaged.empty() || packaged.front().name != Versions::Dataname) return false;
    const std::string device = _savePath + Versions::Dataname;
    const std::string shipped = Application::streamingAssetsPath() + "/" + Versions::Dataname;
    if (Versions::LoadVersion(_savePath + Versions::Filename) != Versions::LoadVersion(_savePath + "ver.tmp"))
        return false;
    if (FileLength(device) != packaged.front().len || FileLength(shipped) != packaged.front().len) return false;
    try {
        VDisk mine, theirs;
        if (!mine.Load(device) || !theirs.Load(shipped)) return false;
        if (mine.files().size() != theirs.files().size()) return false;
        for (std::size_t i = 0; i < mine.files().size(); ++i) {
            const VFile& a = mine.files()[i];
            const VFile& b = theirs.files()[i];
            if (a.name != b.name || a.len != b.len || a.offset != b.offset || !EqualsIgnoreCase(a.hash, b.hash))
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

virel::Routine Updater::InstallPackagedLists() {
    // The device's content is now the packaged one: its list and signed
    // sidecar come with it, so the start-up checks it against its own list
    // and a server that is behind the app never replaces them.
    auto request = FileRequest(GetBasePath() + SignedList::Filename, _savePath + SignedFetch::kSidecarPart);
    co_await request;
    bool signedCopy = request->error().empty();
    request->Dispose();
    try {
        if (signedCopy)
            SignedFetch::Accept(_savePath);
        else
            RemoveFile(_savePath + SignedList::Filename);
        WriteAtomically(_savePath + Versions::Filename, ReadWholeFile(_savePath + "ver.tmp"));
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
    }
}

virel::Routine Updater::FetchVersions(std::string* error, FailureKind* kind, TrustVerdict* refusal) {
    const std::string part = _savePath + SignedFetch::kListPart;
    const RetryPolicy& policy = RetryPolicy::Current();
    const bool checked = trust && trust->enabled();
    // Never below what the device holds: a lower list is refused like an
    // untrusted one and the next server is asked.
    const std::int32_t bound = DeviceContentVersion(_savePath);
    const auto started = std::chrono::steady_clock::now();
    _fetchedSigned.reset();
    for (int attempt = 1;; ++attempt) {
        // The first server that answers with a readable (and, under trust,
        // trusted) list gives it; the next one is asked at once.
        bool older = false;
        TrustVerdict olderVerdict;
        for (std::size_t server = 0; server < ServerCount(); ++server) {
            const std::string url = ServerURL(server, Versions::Filename);
            _fetchedServer = server;
            *refusal = TrustVerdict{};
            // No cache in front of the server may hide a new version.
            ListFetchResult fetched;
            _fetchedRoutes.reset();
            // Beside the list, where files travel one by one; under trust only
            // after it (nothing else is asked of a server not yet trusted).
            if (useRoutes && !checked && IsFile(_savePath + Versions::Dataname))
                _fetchedRoutes = RequestRouteListEarly(ServerURL(server, RouteList::Filename));
            co_await FetchList(url, part, &fetched);
            *error = fetched.error;
            *kind = IsWriteFailure(*error) ? FailureKind::Storage : RequestFailureKind(fetched.responseCode);
            if (error->empty()) {
                try {
                    Versions::ReadVersions(part);
                } catch (const std::exception& e) {
                    // Damaged in transit, or published half-written: asked again.
                    virel::Debug::LogException(e);
                    *error = e.what();
                    *kind = FailureKind::Verification;
                }
            }
            if (error->empty() && !checked && !allowOlderContent) {
                std::int32_t offered = Versions::LoadVersion(part);
                if (offered < bound) {
                    *error = "version " + std::to_string(offered) + " is older than the device's version " +
                             std::to_string(bound);
                    *kind = FailureKind::Verification;
                    *refusal = TrustVerdict{TrustFailure::Downgrade, *error, {}};
                    virel::Debug::LogWarning("Skipped the version list of " + url + ": " + *error);
                }
            }
            if (error->empty() && checked) {
                TrustVerdict verdict;
                co_await SignedFetch::Fetch(*trust, ServerURL(server, SignedList::Filename), _savePath, bound,
                                            &verdict);
                if (verdict.ok()) {
                    _fetchedSigned = std::make_shared<SignedList>(std::move(verdict.list));
                } else {
                    virel::Debug::LogError("Refused the version list of " + url + " (" +
                                           TrustFailureName(verdict.failure) + "): " + verdict.detail);
                    *error = verdict.detail;
                    *kind = FailureKind::Verification;
                    *refusal = std::move(verdict);
                }
            }
            if (refusal->failure == TrustFailure::Downgrade) {
                older = true;
                olderVerdict = *refusal;
            }
            if (error->empty() || *kind == FailureKind::Storage) break;
            if (server + 1 < ServerCount())
                virel::Debug::LogWarning("Version list request failed (" + std::string(FailureKindName(*kind)) +
                                         "), asking the next server: " + *error);
        }
        if (error->empty() || *kind == FailureKind::Storage) break;
        if (older) {
            // A server answered, only with older content: asking again gives the same.
            *refusal = std::move(olderVerdict);
            *error = refusal->detail;
            *kind = FailureKind::Verification;
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (policy.GiveUp(attempt, seconds)) break;
        virel::Debug::LogWarning("Version list request failed (" + std::string(FailureKindName(*kind)) + "), retrying: " +
                                 *error);
        co_await virel::WaitForSecondsRealtime{static_cast<float>(policy.Delay(attempt, RetryPolicy::Draw()))};
    }
    if (!error->empty()) {
        SignedFetch::Discard(_savePath);
        _fetchedRoutes.reset();
    }
}

void Updater::AcceptFetchedList() {
    // The sidecar first: a crash between the two renames leaves the newer
    // bound on the device, never an unchecked list under an old sidecar's name.
    if (_fetchedSigned) SignedFetch::Accept(_savePath);
    WriteAtomically(_savePath + Versions::Filename, ReadWholeFile(_savePath + SignedFetch::kListPart));
    RemoveFile(_savePath + SignedFetch::kListPart);
    _signed = std::move(_fetchedSigned);
    _server = _fetchedServer;
}

virel::Routine Updater::RequestVersions() {
    OnMessage(UpdateTexts::Get("status.fetching"));
    // A device that cannot write its content directory is told so, rather
    // than that the server failed.
    if (std::string why; !DirectoryWritable(_savePath, &why)) {
        UpdateFailure failure{FailureKind::Storage, Versions::Filename, why};
        virel::Debug::LogError("Content directory not writable: " + why);
        PromptFailure(FailurePromptText(failure), failure, [this] { StartUpdateLater(); });
        co_return;
    }
    // The system's reachability is only a hint (a LAN server needs no default
    // route): the request is always made, with its retries.
    std::string error;
    FailureKind kind = FailureKind::Network;
    TrustVerdict refusal;
    co_await FetchVersions(&error, &kind, &refusal);
    if (!error.empty()) {
        virel::Debug::LogWarning("Version list failed at " + ServerURL(_fetchedServer, Versions::Filename) + ": " +
                                 error);
        UpdateFailure failure{kind, Versions::Filename, error};
        if (refusal.failure == TrustFailure::Downgrade) {
            KeepDeviceContent(refusal);
        } else if (!refusal.ok()) {
            // Untrusted or expired: nothing on the device was touched.
            PromptFailure(ContentTrust::PromptText(refusal.failure), failure, [this] { StartUpdateLater(); });
        } else if (kind == FailureKind::Verification) {
            PromptVersionFileFailure(error);
        } else if (kind == FailureKind::Storage) {
            PromptFailure(FailurePromptText(failure), failure, [this] { StartUpdateLater(); });
        } else if (kind == FailureKind::Network && IsConnectFailure(error) &&
                   Application::internetReachability() == NetworkReachability::NotReachable) {
            OnVersionsUnavailable(UpdateTexts::Get("prompt.no-network"), failure);
        } else {
            OnVersionsUnavailable(VersionFailurePromptText(kind), failure);
        }
        co_return;
    }
    try {
        // Only a whole, readable (and, under trust, checked) list replaces the device's.
        AcceptFetchedList();
        if (Versions::LoadVersion(_savePath + "ver.tmp") > Versions::LoadVersion(_savePath + Versions::Filename)) {
            OnComplete();
        } else {
            _versions = Versions::LoadVersions(_savePath + Versions::Filename, true);
            if (!_versions.empty()) {
                co_await PrepareWithRoutes();
                _step = Step::Prepared;
            } else {
                OnComplete();
            }
        }
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        PromptVersionFileFailure(e.what());
    }
}

void Updater::KeepDeviceContent(const TrustVerdict& older) {
    virel::Debug::LogWarning("Every server's version list is older than the device's content (" + older.detail +
                             "); the device keeps its own");
    try {
        _versions = IsFile(_savePath + Versions::Filename)
                        ? Versions::LoadVersions(_savePath + Versions::Filename, true)
                        : std::vector<VFile>{};
        _wanted = WantedTags();
        _tags = _wanted.empty() ? nullptr : DeviceTagList(_savePath, trust.get());
        PrepareDownloads();
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        PromptVersionFileFailure(e.what());
        return;
    }
    if (!_downloader || _downloader->downloads().empty()) {
        OnComplete();
        return;
    }
    // The device's own list is not whole on the device, and no server has it.
    if (_downloader) _downloader->Clear();
    PromptFailure(ContentTrust::PromptText(TrustFailure::Downgrade),
                  UpdateFailure{FailureKind::Verification, Versions::Filename, older.detail},
                  [this] { StartUpdateLater(); });
}

std::string Updater::OfflineShortfall() {
    const std::string list = _savePath + Versions::Filename;
    if (!IsFile(list)) return "the device holds no content (no version list)";
    std::vector<VFile> records;
    try {
        records = Versions::ReadVersions(list);
        if (enableVFS && IsFile(_savePath + Versions::Dataname)) Versions::LoadDisk(_savePath + Versions::Dataname);
    } catch (const std::exception& e) {
        return std::string("the device's content cannot be read: ") + e.what();
    }
    if (enableVFS && !IsFile(_savePath + Versions::Dataname))
        return "the device holds no data file \"" + std::string(Versions::Dataname) + "\"";
    const std::set<std::string> wanted = WantedTags();
    std::shared_ptr<const TagList> tagList = wanted.empty() ? nullptr : DeviceTagList(_savePath, trust.get());
    std::vector<std::string> missing;
    std::size_t needed = 0;
    for (const VFile& r : records) {
        if (r.name == Versions::Dataname || (tagList && !tagList->Needed(r.name, wanted))) continue;
        ++needed;
        if (Versions::IsNew(_savePath + r.name, r.len, r.hash)) missing.push_back(r.name);
    }
    if (missing.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < missing.size() && i < 3; ++i) names += (i ? ", " : "") + missing[i];
    if (missing.size() > 3) names += ", ...";
    return std::to_string(missing.size()) + " of the " + std::to_string(needed) + " files content version " +
           std::to_string(Versions::LoadVersion(list)) + " needs before the game are not on the device (" + names + ")";
}

void Updater::OnVersionsUnavailable(const std::string& text, const UpdateFailure& failure) {
    std::string shortfall = OfflineShortfall();
    if (shortfall.empty() && offlineOk) {
        StartOffline(failure);
        return;
    }
    if (!shortfall.empty()) {
        virel::Debug::LogWarning("Cannot start offline: " + shortfall);
        if (offlineOk) {
            UpdateFailure missing = failure;
            missing.detail += "; cannot start offline: " + shortfall;
            PromptFailure(UpdateTexts::Get("prompt.offline-missing", {text}), missing, [this] { StartUpdateLater(); });
        } else {
            PromptFailure(text, failure, [this] { StartUpdateLater(); });
        }
        return;
    }
    virel::Debug::LogError("Update stopped (" + std::string(FailureKindName(failure.kind)) + ") at " + failure.file +
                           ": " + failure.detail + "; the device's content can start offline");
    auto box = MessageBox::Show(UpdateTexts::Get("title"), UpdateTexts::Get("prompt.offline", {text}),
                                UpdateTexts::Get("button.retry"), UpdateTexts::Get("button.offline"));
    box->onComplete.push_back([this, failure](MessageBox::EventId id) {
        if (id == MessageBox::EventId::No)
            StartOffline(failure);
        else
            StartUpdateLater();
    });
    if (onFailed) {
        auto callback = onFailed;
        callback(failure);
    }
}

void Updater::StartOffline(const UpdateFailure& failure) {
    try {
        _versions = Versions::LoadVersions(_savePath + Versions::Filename, true);
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        PromptVersionFileFailure(e.what());
        return;
    }
    if (_downloader) _downloader->Clear();
    Log::Print("Started offline: the version list could not be fetched (" + failure.detail +
               "); the game starts with content version " +
               std::to_string(Versions::LoadVersion(_savePath + Versions::Filename)) + " on the device");
    _startedOffline = true;
    OnComplete();
}

void Updater::PromptFailure(const std::string& text, const UpdateFailure& failure, std::function<void()> retry) {
    virel::Debug::LogError("Update stopped (" + std::string(FailureKindName(failure.kind)) + ") at " + failure.file +
                           ": " + failure.detail);
    auto box = MessageBox::Show(UpdateTexts::Get("title"), text, UpdateTexts::Get("button.retry"),
                                UpdateTexts::Get("button.quit"));
    box->onComplete.push_back([retry = std::move(retry)](MessageBox::EventId id) {
        if (id == MessageBox::EventId::No)
            Application::Quit();
        else if (retry)
            retry();
    });
    if (onFailed) {
        auto callback = onFailed;
        callback(failure);
    }
}

void Updater::PromptVersionFileFailure(const std::string& detail) {
    PromptFailure(UpdateTexts::Get("prompt.list-unreadable"), UpdateFailure{FailureKind::Verification, Versions::Filename, detail}, [this] {
        if (_step == Step::Download || _step == Step::Prepared) _step = Step::Versions;
        StartUpdateLater();
    });
}

void Updater::OnDownloadFailed(const UpdateFailure& failure) {
    // A rfind from position 0 that returns 0 is a test for a prefix. It tells a file that does not
    // match the signed list from one that fails the ordinary length or checksum test, as both are
    // Verification.
    bool notSigned = failure.kind == FailureKind::Verification &&
                     failure.detail.rfind(ContentTrust::kFileMismatchError, 0) == 0;
    std::string text = notSigned ? ContentTrust::PromptText(TrustFailure::FileMismatch, failure.file)
                                 : FailurePromptText(failure);
    // Only the failed files are tried again; the list and the rest of the queue stay.
    PromptFailure(text, failure, [this] {
        if (_downloader) _downloader->RetryFailed();
    });
}

// A file that keeps failing may mean that the list is out of date, so the list is fetched again
// once per pass. A further call only restarts the downloads, which keeps a bad file from causing
// fetch after fetch.
void Updater::OnRefetch(const UpdateFailure& /*failure*/) {
    if (_refetched) {
        if (_downloader) _downloader->Restart();
        return;
    }
    _refetched = true;
    StartCoroutine(RefetchVersions());
}

virel::Routine Updater::RefetchVersions() {
    std::string error;
    FailureKind kind = FailureKind::Network;
    TrustVerdict refusal;
    co_await FetchVersions(&error, &kind, &refusal);
    if (!error.empty() || !_downloader) {
        // The list as it was: the failing file goes on to its last retries.
        if (_downloader) _downloader->Restart();
        co_return;
    }
    try {
        const std::string part = _savePath + SignedFetch::kListPart;
        std::vector<VFile> fresh = Versions::ReadVersions(part);
        auto same = [](const std::vector<VFile>& a, const std::vector<VFile>& b) {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].name != b[i].name || a[i].len != b[i].len || !EqualsIgnoreCase(a[i].hash, b[i].hash))
                    return false;
            return true;
        };
        if (same(fresh, _versions)) {
            SignedFetch::Discard(_savePath);
            _fetchedRoutes.reset();
            _downloader->Restart();
            co_return;
        }
        // Published anew during the update, or the first copy was damaged:
        // the pass starts again from the new list (what is already verified
        // on the device is not fetched again).
        virel::Debug::LogWarning("The server's version list changed during the update; preparing the downloads again");
        AcceptFetchedList();
        _versions = Versions::LoadVersions(_savePath + Versions::Filename, true);
        co_await PrepareWithRoutes();
        if (_downloader->downloads().empty()) {
            OnComplete();
        } else {
            _downloader->StartDownload();
        }
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        PromptVersionFileFailure(e.what());
    }
}

void Updater::PrepareDownloads() {
    // A new list makes a new pass: tasks of an earlier one are forgotten.
    if (_downloader) _downloader->Clear();
    if (enableVFS) {
        const std::string dataPath = _savePath + Versions::Dataname;
        bool haveDisk = IsFile(dataPath);
        if (haveDisk) {
            try {
                Versions::LoadDisk(dataPath);
            } catch (const std::exception& e) {
                // A damaged data file is fetched again whole.
                virel::Debug::LogException(e);
                haveDisk = false;
            }
        }
        if (!haveDisk && _tags) {
            // Only some files are wanted: they come one by one into an empty
            // data file instead of the server's whole one.
            try {
                VDisk empty;
                empty.setName(dataPath);
                empty.Save();
                Versions::LoadDisk(dataPath);
                haveDisk = true;
            } catch (const std::exception& e) {
                virel::Debug::LogException(e);
            }
        }
        if (!haveDisk) {
            if (!_versions.empty()) AddDownload(_versions.front());
            return;
        }
    }
    for (std::size_t i = 1; i < _versions.size(); ++i) {
        const VFile& item = _versions[i];
        if (!Wanted(item.name)) continue;
        if (repair.count(item.name) || Versions::IsNew(_savePath + item.name, item.len, item.hash)) AddDownload(item);
    }
}

std::set<std::string> Updater::WantedTags() const {
    if (tags.empty()) return {};
    std::string why;
    std::set<std::string> wanted = ParseTagSetting(tags, &why);
    if (!why.empty()) virel::Debug::LogError("Content tags not used (" + why + "): every file is downloaded");
    return wanted;
}

bool Updater::Wanted(const std::string& name) const {
    return !_tags || _tags->Needed(name, _wanted);
}

virel::Routine Updater::PrepareWithRoutes() {
    _routes.reset();
    auto early = std::move(_fetchedRoutes);
    _fetchedRoutes.reset();
    _tags.reset();
    _wanted = WantedTags();
    if (!_wanted.empty()) {
        co_await FetchTagList(ServerURL(_server, TagList::Filename), _savePath, trust, &_tags);
        if (_tags) {
            std::size_t later = 0;
            for (std::size_t i = 1; i < _versions.size(); ++i) later += Wanted(_versions[i].name) ? 0 : 1;
            Log::Print("Content tags " + tags + ": " + std::to_string(later) +
                       " files of other tags are left for later");
            // A tag no file has is a typo or another publication's (a
            // variant this content lacks): say so, the pass goes on without it.
            const std::set<std::string> published = _tags->Tags();
            for (const auto& tag : _wanted)
                if (!published.count(tag))
                    virel::Debug::LogWarning("Content tag " + tag + " is not in the server's tag list: no file has it");
        }
    }
    PrepareDownloads();
    // The route list is used only when files are to be fetched one by one
    // (not when "res" comes whole, nor when nothing changed).
    if (!useRoutes || !_downloader || _downloader->downloads().empty() ||
        _downloader->downloads().front()->name == Versions::Dataname) {
        if (early) early->Dispose();
        co_return;
    }
    const std::string url = ServerURL(_server, RouteList::Filename);
    if (early)
        co_await TakeRouteList(early, url, _savePath + Versions::Filename, trust, &_routes);
    else
        co_await FetchRouteList(url, _savePath + Versions::Filename, trust, &_routes);
    if (_routes) PrepareDownloads();
}

void Updater::AddDownload(const VFile& item) {
    if (!_downloader) return;
    // The route is chosen only where "res" is the device's data file; the
    // data file itself always travels plain.
    std::shared_ptr<FileRoute> route;
    if (_routes && item.name != Versions::Dataname)
        route = ChooseRoute(*_routes, item, _savePath + Versions::Dataname);
    std::string sha256;
    if (_signed) {
        const SignedFile* file = _signed->Find(item.name);
        // The signed list covers every record (checked when it was accepted).
        if (file) sha256 = file->sha256;
    }
    // Every server, from the one that gave the list on: a failure moves on.
    auto urlsOf = [&](const std::string& path, const std::string& hash) {
        std::vector<std::string> urls;
        for (std::size_t i = 0; i < ServerCount() && ServerCount() > 1; ++i)
            urls.push_back(ContentURL((_server + i) % ServerCount(), path, hash));
        return urls;
    };
    if (!route) {
        _downloader->AddDownload(ContentURL(_server, item.name, item.hash), item.name, _savePath + item.name, item.hash,
                                 item.len);
        const auto& task = _downloader->downloads().back();
        task->urls = urlsOf(item.name, item.hash);
        task->sha256 = sha256;
        if (_routes) Log::Print("Route of " + item.name + ": plain, " + std::to_string(item.len) + " bytes");
        return;
    }
    route->plainUrl = ContentURL(_server, item.name, item.hash);
    route->plainUrls = urlsOf(item.name, item.hash);
    route->len = item.len;
    route->hash = item.hash;
    route->sha256 = sha256;
    const RouteObject& frame = route->object;
    _downloader->AddDownload(ContentURL(_server, route->objectPath, frame.crc32), item.name, _savePath + item.name,
                             frame.crc32, frame.length);
    const auto& task = _downloader->downloads().back();
    task->urls = urlsOf(route->objectPath, frame.crc32);
    task->route = route;
    Log::Print("Route of " + item.name + ": " + route->label + ", " + std::to_string(route->object.length) +
               " bytes for " + std::to_string(item.len));
}

void Updater::OnUpdate(std::int64_t progress, std::int64_t size, float speed) {
    std::string text = UpdateTexts::Get("status.downloading", {Downloader::GetDisplaySize(progress),
                                                               Downloader::GetDisplaySize(size),
                                                               Downloader::GetDisplaySpeed(speed)});
    if (double left = _downloader ? _downloader->RemainingSeconds() : -1; left >= 0)
        text += UpdateTexts::Get("status.remaining", {Downloader::GetDisplayTime(left)});
    OnMessage(text);
    // A new list during the check starts a new pass over only what is left,
    // whose own fraction starts low again: the bar holds where it was.
    float fraction = size > 0 ? static_cast<float>(progress) / static_cast<float>(size) : 0.0f;
    _downloadShown = std::max(_downloadShown, fraction);
    OnProgress(_downloadShown);
}

// Estimates the size of the new data file that the merge writes beside the old one. The list's
// data file record gives it directly; without that record the file lengths are added up, so 100
// and 250 give 350.
std::int64_t Updater::MergeBytes() const {
    // The whole data file downloaded is not merged.
    if (_downloader && !_downloader->downloads().empty() &&
        _downloader->downloads().front()->name == Versions::Dataname)
        return 0;
    if (!_versions.empty() && _versions.front().name == Versions::Dataname) return _versions.front().len;
    std::int64_t sum = 0;
    for (const VFile& r : _versions) sum += r.len;
    return sum;
}

bool Updater::EnoughSpace(std::int64_t needed, const std::string& file, std::function<void()> retry) {
    // A little room for the lists and the data file's index.
    constexpr std::int64_t kSlack = 64 << 10;
    std::int64_t free = FreeBytes(_savePath);
    if (free < 0 || free >= needed + kSlack) return true;
    UpdateFailure failure{FailureKind::Storage, file,
                          "needs " + std::to_string(needed) + " bytes, " + std::to_string(free) + " free"};
    PromptFailure(UpdateTexts::Get("prompt.no-space",
                                   {Downloader::GetDisplaySize(needed + kSlack), Downloader::GetDisplaySize(free)}),
                  failure, std::move(retry));
    return false;
}

bool Updater::Merge() {
    const std::string dataPath = _savePath + Versions::Dataname;
    bool haveDownloads = _downloader && !_downloader->downloads().empty();
    bool loose = false;
    for (const auto& [name, record] : Versions::updateData())
        if (name != Versions::Dataname && IsFile(_savePath + name)) loose = true;
    bool merging = (haveDownloads || loose) && IsFile(dataPath) &&
                   !(haveDownloads && _downloader->downloads().front()->name == Versions::Dataname);
    if (merging && !EnoughSpace(MergeBytes(), Versions::Dataname, [this] { OnComplete(); })) return false;
    try {
        if ((haveDownloads || loose) && IsFile(dataPath)) {
            OnMessage(UpdateTexts::Get("status.merging"));
            std::vector<VFile> list;
            if (haveDownloads)
                for (const auto& d : _downloader->downloads()) {
                    VFile record;
                    record.name = d->name;
                    record.hash = d->fileHash();
                    record.len = d->fileLen();
                    list.push_back(std::move(record));
                }
            if (list.empty() || list.front().name != Versions::Dataname) Versions::UpdateDisk(dataPath, list);
            std::set<std::string> fetched;
            for (const auto& f : list) fetched.insert(f.name);
            ForgetRepaired(_savePath, fetched);
        }
        Versions::LoadDisk(dataPath);
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        // The old "res" and the verified downloads are still on the device:
        // the retry merges them again, without downloading anything.
        UpdateFailure failure{FailureKind::Storage, Versions::Dataname, e.what()};
        PromptFailure(FailurePromptText(failure), failure, [this] { OnComplete(); });
        return false;
    }
    // Temporary files of earlier versions (a pass left unfinished before a
    // new publish) are of no use any more.
    if (!_versions.empty()) {
        int removed = RemoveStaleFiles(_savePath, _versions);
        if (removed > 0) Log::Print("Removed " + std::to_string(removed) + " stale temporary files");
    }
    return true;
}

void Updater::OnComplete() {
    if (enableVFS && !Merge()) return;
    OnProgress(1);
    OnMessage(UpdateTexts::Get("status.done"));
    std::int32_t version = Versions::LoadVersion(_savePath + Versions::Filename);
    if (version > 0) OnVersion(UpdateTexts::Get("status.version", {Application::version(), std::to_string(version)}));
    _completed = true;
    if (onCompleted) {
        auto callback = onCompleted;
        callback();
    }
    if (auto& load = seams().loadGameScene) StartCoroutine(load(*this));
}

// Losing focus pauses a running download. Regaining it restarts the download, or in other stages
// the check, which resumes at _step.
void Updater::OnApplicationFocus(bool focus) {
    // While the no-network box is open, that box or the returning network decides how to go on.
    if (_reachabilityChanged || _step == Step::Wait) return;
    if (focus) {
        // An open box belongs to the run about to be replaced; the new check shows its own again
        // if needed.
        MessageBox::CloseAll();
        if (_step == Step::Download) {
            if (_downloader) _downloader->Restart();
        } else {
            StartUpdate();
        }
    } else if (_step == Step::Download && _downloader) {
        _downloader->Stop();
    }
}

void Updater::OnReachablityChanged(NetworkReachability reachability) {
    if (_step == Step::Wait) return;
    _reachabilityChanged = true;
    if (_step == Step::Download && _downloader) _downloader->Stop();
    if (reachability != NetworkReachability::NotReachable) {
        if (_step == Step::Download) {
            if (_downloader) _downloader->Restart();
        } else {
            StartUpdate();
        }
        _reachabilityChanged = false;
        MessageBox::CloseAll();
        return;
    }
    auto box = MessageBox::Show(UpdateTexts::Get("title.offline"), UpdateTexts::Get("prompt.network-lost"),
                                UpdateTexts::Get("button.ok"), UpdateTexts::Get("button.quit"));
    box->onComplete.push_back([this](MessageBox::EventId id) {
        if (id == MessageBox::EventId::No) {
            Application::Quit();
            return;
        }
        if (_step == Step::Download) {
            if (_downloader) _downloader->Restart();
        } else {
            StartUpdate();
        }
        _reachabilityChanged = false;
    });
}

void Updater::Clear() {
    auto box = MessageBox::Show(UpdateTexts::Get("title"), UpdateTexts::Get("prompt.clear"),
                                UpdateTexts::Get("button.clear"), UpdateTexts::Get("button.cancel"));
    box->onComplete.push_back([this](MessageBox::EventId id) {
        if (id == MessageBox::EventId::Ok) OnClear();
    });
}

void Updater::OnClear() {
    OnMessage(UpdateTexts::Get("status.cleared"));
    OnProgress(0);
    _versions.clear();
    if (_downloader) _downloader->Clear();
    _reachabilityChanged = false;
    _step = Step::Wait;
    if (seams().assetsClear) seams().assetsClear();
    if (_listener) _listener->OnClear();
    std::error_code ec;
    if (fs::exists(_savePath, ec)) fs::remove_all(_savePath, ec);
}

void Updater::Quit() { Application::Quit(); }

void Updater::CopyLocalAB() {
    std::error_code ec;
    if (!fs::is_directory(_savePath)) fs::create_directories(_savePath, ec);
}

// The boxes' callbacks capture this updater, so the boxes are disposed of when it is destroyed.
void Updater::OnDestroy() { MessageBox::Dispose(); }

}  // namespace pravel
