/*
 * Supplies the localization table as two callbacks: one tells whether the asset manager is ready,
 * the other loads the text by path. They keep no state of their own, and a failed load returns
 * nullopt with the reason in `error`.
 */
#include "program/LocalizationAssets.h"

#include "assets/Assets.h"
#include "core/Localization.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"

namespace Quillan::Core {

Localization::TableSource AssetsTableSource() {
    return {
        [] {
            auto obj = virel::SceneObject::Find("Assets");
            return obj && virel::Alive(obj->GetComponent<pravel::Assets>());
        },
        [](std::string_view path, std::string& error) -> std::optional<std::string> {
            // The request is kept: the table is read once and stays for the run.
            auto request = pravel::Assets::LoadAsset(std::string(path), virel::AssetType::Text);
            // Three failures are told apart in order: no request, a request carrying an error, and
            // a loaded asset that is not text.
            if (!request) {
                error = "the asset manager gave no request for " + std::string(path);
                return std::nullopt;
            }
            if (!request->error().empty()) {
                error = request->error();
                return std::nullopt;
            }
            if (auto text = request->assetAs<virel::TextAsset>()) return std::string(text->text());
            error = std::string(path) + " is not a text resource";
            return std::nullopt;
        },
    };
}

}  // namespace Quillan::Core
