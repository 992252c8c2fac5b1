/*
 * Builds the update scene in code: a canvas with status line, progress bar and version text, and a
 * separate driver object with the Downloader, NetworkMonitor and Updater. The two halves are not
 * joined here: UpdateScreen looks for the Updater in its own Start and makes itself the listener.
 * The settings are copied into the components before their Start runs, so Updater::Start already
 * sees the addresses, mirrors and trust.
 */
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

// Both anchors get the same point of the parent, so sizeDelta is the object's real size: anchor
// {0.5, 0.6} with {600, 30} makes a 600 by 30 box at 60% of the parent's height.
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

// A child covering its parent.
virel::Ref<virel::SceneObject> Stretched(const virel::Ref<virel::SceneObject>& parent, const std::string& name) {
    // With the anchors apart at {0, 0} and {1, 1}, sizeDelta is added to the parent's size; the
    // zero size passed here therefore means exactly as large as the parent.
    auto child = Child(parent, name, {0, 0}, {0, 0});
    static_cast<virel::RectTransform&>(child->transform()).setAnchorMax({1, 1});
    return child;
}

virel::Ref<virel::Text> CenteredText(const virel::Ref<virel::SceneObject>& object, int fontSize) {
    auto text = object->AddComponent<virel::Text>();
    text->fontSize = fontSize;
    text->alignment = virel::TextAnchor::MiddleCenter;
    return text;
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
    scene.screen->progressText = CenteredText(status, 20);
    scene.screen->version = CenteredText(version, 16);
    scene.screen->version->color = {0.75f, 0.78f, 0.85f, 1};
    // The bar: a dark track and a fill that grows from the left; neither
    // takes the pointer, so the bar shows progress and cannot be dragged.
    auto slider = bar->AddComponent<virel::Slider>();
    auto track = bar->AddComponent<virel::Image>();
    track->color = {0.16f, 0.18f, 0.23f, 1};
    track->raycastTarget = false;
    auto fillArea = Stretched(bar, "Fill Area");
    auto fill = Stretched(fillArea, "Fill");
    auto fillImage = fill->AddComponent<virel::Image>();
    fillImage->color = {0.25f, 0.67f, 0.43f, 1};
    fillImage->raycastTarget = false;
    // shared_from_this yields a pointer to the base transform; the static cast holds because Child
    // creates its objects with a RectTransform.
    slider->fillRect = std::static_pointer_cast<virel::RectTransform>(fill->transform().shared_from_this());
    slider->SetValueWithoutNotify(0);
    scene.screen->progressBar = slider;

    scene.driver = virel::SceneObject::Create("Updater");
    scene.downloader = scene.driver->AddComponent<Downloader>();
    // Zero or a negative setting becomes 1, so at least one download may run.
    scene.downloader->maxDownloads = settings.maxDownloads < 1 ? 1 : settings.maxDownloads;
    scene.monitor = scene.driver->AddComponent<NetworkMonitor>();
    // All three components sit on one object because Updater::Start finds the other two with
    // GetComponent on its own object.
    scene.updater = scene.driver->AddComponent<Updater>();
    scene.updater->baseURL = settings.baseURL;
    scene.updater->mirrors = settings.mirrors;
    scene.updater->trust = settings.trust;
    return scene;
}

}  // namespace pravel
