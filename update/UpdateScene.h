#pragma once
// Builds the first scene of the client in the active scene: a canvas with
// the update screen (progress bar, status line, version) and the object that
// carries the update driver, the download scheduler and the reachability
// monitor. Components start with the next frame.

#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace virel {
class SceneObject;
}

namespace pravel {

class Updater;
class Downloader;
class NetworkMonitor;
class UpdateScreen;

class ContentTrust;

struct UpdateSceneSettings {
    std::string baseURL = "http://127.0.0.1:7888/DLC/";
    // Further content servers holding the same content, tried in order.
    std::vector<std::string> mirrors;
    // Keys content lists must be signed with; none: not verified.
    std::shared_ptr<const ContentTrust> trust;
    int maxDownloads = 3;
};

struct UpdateScene {
    virel::Ref<virel::SceneObject> canvas;
    virel::Ref<virel::SceneObject> driver;
    std::shared_ptr<Updater> updater;
    std::shared_ptr<Downloader> downloader;
    std::shared_ptr<NetworkMonitor> monitor;
    std::shared_ptr<UpdateScreen> screen;
};

UpdateScene BuildUpdateScene(const UpdateSceneSettings& settings = {});

}  // namespace pravel
