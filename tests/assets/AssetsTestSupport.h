#pragma once
// Shared by the asset manager tests: scratch directories, the bundle and
// publishing tools run as processes, a small content source tree, and a
// world that is reset before every test.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "assets/Assets.h"
#include "engine/Log.h"

namespace assets_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);

// Runs a built tool (build/bin/<tool>) with `args`; answers its exit code
// and puts standard output and error into `output`.
int RunTool(const std::string& tool, const std::string& args, std::string* output = nullptr);

// The content source tree used by most tests, below `src`:
//   Scene/Game.virel       scene; its Spawner names Prefab/Enemy.prefab
//   Other/Extra.virel      a second scene in another bundle
//   Prefab/Enemy.prefab    prefab naming UI/icon.png (prefab -> ui)
//   UI/Panel.prefab        prefab naming TextAsset/Localization.csv (ui -> textasset)
//   UI/icon.png, Dll/icon.png, Dll/HotUpdateScripts.bytes,
//   TextAsset/Localization.csv
// all under Assets/HotUpdateResources.
void WriteContentTree(const fs::path& src);
inline const std::string kRoot = "Assets/HotUpdateResources/";
// A prefab file whose Spawner names `prefab` (an asset path or a short one).
std::string PrefabJson(const std::string& name, const std::string& prefab);

// The nine search paths the hand-over registers.
void AddStandardSearchPaths();

// Steps frames until `done` answers true (at most `seconds` of wall time).
bool StepUntil(const std::function<bool()>& done, double seconds = 20.0);

// A fresh world per test: runtime, version records and asset manager reset;
// `content` is the bundle root (basePath), `update` the download root.
class AssetsWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the content tree's bundles into `content` (checks the tool's exit).
    void BuildContent(const std::string& extraArgs = "");
    // Initialize() and wait for the manifest; adds the nine search paths.
    std::shared_ptr<pravel::ManifestRequest> StartAssets();

    TempDir dir;
    fs::path src;
    fs::path content;
    fs::path update;
    virel::LogCapture log;
};

namespace {
// Table rows print as their name in test output.
template <class Row>
    requires requires(const Row& r) { r.name; }
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}
}  // namespace

}  // namespace assets_test
