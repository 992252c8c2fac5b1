#include "update/UpdateScene.h"

#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "update/Downloader.h"
#include "update/NetworkMonitor.h"
#include "update/UpdateScreen.h"
#include "update/Updater.h"

namespace pravel {

namespace {

virel::Ref<virel::SceneObject> Child(const virel::Ref<virel::SceneObject>& parent, const std::string& name,
                                     virel::Vector2 anchor, virel::Vector2 size) {
    auto child = virel::SceneObject::CreateWithTransform<virel::RectTransform>(name);
    child->transform().SetParent(&parent->transform(), false);
    auto& rect = static_cast<virel::RectTransform&>(child->transform());
    rect.setAnchorMin(anchor);
    rect.setAnchorMax(anchor);
    rect.setSizeDelta(size);
    rect.setAnchoredPosition({0, 0});
    return child;
}

}  // namespace

UpdateScene BuildUpdateScene(const UpdateSceneSettings& settings) {
    UpdateScene scene;
    scene.canvas = virel::SceneObject::CreateWithTransform<virel::RectTransform>("UpdateCanvas");
    scene.canvas->AddComponent<virel::Canvas>();
    scene.canvas->AddComponent<virel::CanvasScaler>();
    // Top to bottom: status line, progress bar, version.
    auto status = Child(scene.canvas, "ProgressText", {0.5f, 0.6f}, {600, 30});
    auto bar = Child(scene.canvas, "ProgressBar", {0.5f, 0.5f}, {600, 20});
    auto version = Child(scene.canvas, "Version", {0.5f, 0.1f}, {600, 30});
    scene.screen = scene.canvas->AddComponent<UpdateScreen>();
    scene.screen->progressText = status->AddComponent<virel::Text>();
    scene.screen->progressBar = bar->AddComponent<virel::Slider>();
    scene.screen->version = version->AddComponent<virel::Text>();

    scene.driver = virel::SceneObject::Create("Updater");
    scene.downloader = scene.driver->AddComponent<Downloader>();
    scene.downloader->maxDownloads = settings.maxDownloads < 1 ? 1 : settings.maxDownloads;
    scene.monitor = scene.driver->AddComponent<NetworkMonitor>();
    scene.updater = scene.driver->AddComponent<Updater>();
    scene.updater->baseURL = settings.baseURL;
    scene.updater->mirrors = settings.mirrors;
    scene.updater->trust = settings.trust;
    return scene;
}

}  // namespace pravel
