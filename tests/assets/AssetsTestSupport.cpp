/*
 * Gives the asset tests their content, their processes and their clean state. WriteContentTree
 * writes small scenes and prefabs whose Spawner fields name other assets, RunTool turns such a
 * tree into bundles through the real command-line program, and StepUntil drives the engine's
 * frames until an asynchronous request is done. AssetsWorld ties these together: SetUp resets the
 * global managers and points them at fresh folders, then a test calls BuildContent before
 * StartAssets, because the latter waits for a manifest to load.
 */
#include "AssetsTestSupport.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/Runtime.h"
#include "update/Versions.h"

namespace {

// A component whose one field names an asset, so scenes and prefabs refer
// to other assets the way game content does.
class Spawner : public virel::Behaviour {
public:
    std::string TypeName() const override { return "Spawner"; }
    void ReadFields(const nlohmann::json& fields) override {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            // An unknown key or a value that is not text throws, so a mistyped fixture fails
            // loudly instead of losing its reference.
            if (it.key() != "prefab" || !it->is_string()) throw std::runtime_error("Spawner: bad field " + it.key());
            prefab = it->get<std::string>();
        }
    }
    void WriteFields(nlohmann::json& fields) const override { fields["prefab"] = prefab; }
    std::string prefab;
};
VIREL_REGISTER_COMPONENT(Spawner);

std::string SceneJson(const std::string& root, const std::string& prefab) {
    nlohmann::json object = {{"name", root}};
    // An empty `prefab` leaves the component out, which gives a scene that refers to nothing.
    if (!prefab.empty())
        object["components"] = nlohmann::json::array({{{"type", "Spawner"}, {"fields", {{"prefab", prefab}}}}});
    return nlohmann::json{{"format", "virel-scene"}, {"version", 1}, {"objects", nlohmann::json::array({object})}}.dump();
}

}  // namespace

namespace assets_test {

std::string PrefabJson(const std::string& name, const std::string& prefab) {
    nlohmann::json object = {{"name", name},
                             {"components", nlohmann::json::array({{{"type", "Spawner"}, {"fields", {{"prefab", prefab}}}}})}};
    return nlohmann::json{{"format", "virel-prefab"}, {"version", 1}, {"object", object}}.dump();
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that the
    // string owns.
    std::string tmpl = (fs::temp_directory_path() / "quillan-assets-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, without an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunTool(const std::string& tool, const std::string& args, std::string* output) {
    // The shell splits `args` at spaces, so a path containing one would arrive as two arguments.
    const std::string command = std::string(QUILLAN_BINARY_DIR) + "/bin/" + tool + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    // The pipe is drained before pclose waits; a tool with much output would otherwise block on a
    // full pipe and never exit.
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    int status = pclose(pipe);
    if (output) *output = text;
    // A tool ended by a signal has no exit code and answers -1, as does a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteContentTree(const fs::path& src) {
    const fs::path r = src / kRoot;
    // This reference uses the full path, while the prefabs below use short ones, so both forms are
    // exercised.
    WriteFile(r / "Scene/Game.virel", SceneJson("GameRoot", kRoot + "Prefab/Enemy.prefab"));
    WriteFile(r / "Other/Extra.virel", SceneJson("ExtraRoot", ""));
    WriteFile(r / "Prefab/Enemy.prefab", PrefabJson("Enemy", "UI/icon.png"));
    WriteFile(r / "UI/Panel.prefab", PrefabJson("Panel", "TextAsset/Localization.csv"));
    WriteFile(r / "UI/icon.png", "UI-ICON");
    WriteFile(r / "Dll/icon.png", "DLL-ICON");
    // The explicit length keeps the zero byte: four raw bytes and the six of "script" make 10.
    WriteFile(r / "Dll/HotUpdateScripts.bytes", std::string("\x01\x02\x03\x00script", 10));
    WriteFile(r / "TextAsset/Localization.csv", "key,zh,en\nhello,你好,Hello\n");
}

void AddStandardSearchPaths() {
    for (const char* p : {"Controller", "Dll", "Material", "Other", "Prefab", "Scene", "ScriptableObject", "TextAsset", "UI"})
        pravel::Assets::AddSearchPath(std::string("Assets/HotUpdateResources/") + p);
}

bool StepUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first step, so one that already holds succeeds without
    // running a frame. The deadline is looked at between steps and does not interrupt one.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        virel::Runtime::Step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void AssetsWorld::SetUp() {
    virel::Runtime::Reset();
    pravel::Assets::Reset();
    pravel::Versions::Reset();
    // `src` is just a path at this point; BuildContent creates the folder when it writes the tree.
    src = dir / "src";
    content = dir / "DLC";
    update = dir / "update";
    fs::create_directories(content);
    fs::create_directories(update);
    pravel::Assets::setBasePath(content.string() + "/");
    pravel::Assets::setUpdatePath(update.string() + "/");
}

void AssetsWorld::TearDown() {
    pravel::Assets::Reset();
    pravel::Versions::Reset();
    virel::Runtime::Reset();
}

void AssetsWorld::BuildContent(const std::string& extraArgs) {
    WriteContentTree(src);
    std::string out;
    int rc = RunTool("quillan-bundle", "build " + src.string() + " " + content.string() + " " + extraArgs, &out);
    // A failed ASSERT leaves this helper, not the calling test, which goes on unless it checks for
    // the failure itself.
    ASSERT_EQ(rc, 0) << out;
}

std::shared_ptr<pravel::ManifestRequest> AssetsWorld::StartAssets() {
    auto manifest = pravel::Assets::Initialize();
    EXPECT_TRUE(StepUntil([&] { return manifest->isDone(); }));
    EXPECT_EQ(manifest->error(), "");
    AddStandardSearchPaths();
    return manifest;
}

}  // namespace assets_test
