#pragma once
// Editor (development) mode's loader: assets straight from a content source
// tree on disk, so content can be tried without building bundles.
//
//   pravel::Assets::runtimeMode = false;
//   pravel::UseSourceTree("/work/game/content");
//
// It reads the same rules file as the bundle tool (the one named, else
// <root>/quillan-bundle.rules when it exists) and makes the same walk of the
// tree (assets/SourceWalk.h), so a file loads here exactly when it is an
// asset of the build: excluded files, files of variant folders, dot files,
// links out of the tree and names that are not UTF-8 load nothing (each
// walk error is logged once), and a file typed by a `type` rule loads as
// that type. An asset path ("Assets/HotUpdateResources/TextAsset/
// Localization.csv") is read from the file the walk found for it, afresh on
// every load. Files added later are found on the next miss (the tree is
// walked again, at most once a second unless the missed file is newer).
// Short paths complete through the search paths by asking the tree
// (SourceTreeContains), as they do through the manifest in runtime mode.

#include <filesystem>

#include "assets/Assets.h"

namespace pravel {

Assets::LoadDelegate SourceTreeLoader(std::filesystem::path root, std::filesystem::path rulesFile = {});
// Whether the walk of <root> holds `path` as an asset.
Assets::ExistDelegate SourceTreeContains(std::filesystem::path root, std::filesystem::path rulesFile = {});
// Both over one walk: Assets::loadDelegate and Assets::existDelegate read `root`.
void UseSourceTree(const std::filesystem::path& root, const std::filesystem::path& rulesFile = {});

// The kind the bundle tool stores a file as by its extension, without rules.
virel::AssetType StoredTypeOf(const std::string& path);

}  // namespace pravel
