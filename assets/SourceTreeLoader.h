#pragma once
// Editor mode's loader: assets straight from a content source tree on disk,
// so content can be tried without building bundles.
//
//   pravel::Assets::runtimeMode = false;
//   pravel::UseSourceTree("/work/game/content");
//
// An asset path ("Assets/HotUpdateResources/TextAsset/Localization.csv") is
// read from <root>/<path>. The stored kind follows the file's extension as
// the bundle tool assigns it (scene, prefab, text, audio, texture, object,
// else bytes); a request for Text or Bytes gets that kind. Paths that are
// absolute or step out of the root ("..") load nothing. Short paths complete
// through the search paths by asking the tree (SourceTreeContains), as they
// do through the manifest in runtime mode.

#include <filesystem>

#include "assets/Assets.h"

namespace pravel {

Assets::LoadDelegate SourceTreeLoader(std::filesystem::path root);
// Whether <root>/<path> is a file of the tree (same refusals as the loader).
Assets::ExistDelegate SourceTreeContains(std::filesystem::path root);
// Both: Assets::loadDelegate and Assets::existDelegate read `root`.
void UseSourceTree(const std::filesystem::path& root);

// The kind the bundle tool stores a file as, by its extension.
virel::AssetType StoredTypeOf(const std::string& path);

}  // namespace pravel
