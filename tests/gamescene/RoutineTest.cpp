// The hand-over routine in-process, driven frame by frame: what it reports to
// the driver's listener, the order of the script start-up, and the dialog
// when the asset manager cannot start.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "program/Registration.h"
#include "program/GameSceneHandOver.h"
#include "scripting/startup/InitQuillan.h"
#include "tests/assets/AssetsTestSupport.h"
#include "update/MessageBox.h"
#include "update/Updater.h"

namespace {

namespace fs = std::filesystem;
using assets_test::kRoot;

// Runs the coroutine from LoadGameScene on a Runner behaviour and checks what it reports on two
// channels. This listener collects the messages and progress values sent through the Updater,
// while hooks for loading, binding and the final outcome append words to steps. The load hook
// answers with an error, so the tests follow the order of the start-up without a real script
// assembly. A test sets up content, starts the coroutine and steps frames until steps or the
// message box shows the outcome. The hooks are shared static state, set in SetUp and cleared in
// TearDown.
struct Recorder : pravel::IUpdater {
    std::vector<std::string> messages;
    std::vector<float> progress;
    void OnStart() override {}
    void OnMessage(const std::string& msg) override { messages.push_back(msg); }
    void OnProgress(float value) override { progress.push_back(value); }
    void OnVersion(const std::string&) override {}
    void OnClear() override {}
};

// Runs the routine; kept across scene loads like the program's own objects.
class Runner : public virel::Behaviour {
public:
    std::string TypeName() const override { return "HandOverRunner"; }
};

class HandOverRoutine : public assets_test::AssetsWorld {
protected:
    void SetUp() override {
        Quillan::RegisterAll();
        AssetsWorld::SetUp();
        InitQuillan::ResetStatics();
        InitQuillan::seams.startFrameStatistics = [](bool) {};
        steps.clear();
        // Notes the request and answers it with an error text and null pointers, so the start-up
        // takes its failure path at this point.
        InitQuillan::seams.loadAsset = [this](std::string_view) {
            steps.push_back("load");
            return TextAssetRequest{std::string("no assembly in this test"), nullptr, nullptr};
        };
        pravel::handOverSeams().classBindMgrInstantiate = [this] { steps.push_back("bind"); };
        // Reports the outcome of the hand-over. The tests that wait on steps end their wait with
        // this entry, whichever of the two words it is.
        pravel::handOverSeams().gameSceneStarted = [this](bool started) { steps.push_back(started ? "started" : "not started"); };
        updater = std::make_shared<pravel::Updater>();
        updater->setListener(&recorder);
        auto holder = virel::SceneObject::Create("Runner");
        // Loading the game scene would otherwise destroy this object, and with it the coroutine
        // that is doing the loading.
        virel::Object::DontDestroyOnLoad(holder);
        runner = holder->AddComponent<Runner>();
    }
    void TearDown() override {
        // The hooks capture this fixture, so they are dropped before it is destroyed; a later call
        // would reach a dead object.
        pravel::handOverSeams() = {};
        MessageBox::Dispose();
        InitQuillan::ResetStatics();
        AssetsWorld::TearDown();
    }
    void WriteGameScene() {
        assets_test::WriteContentTree(src);
        using nlohmann::json;
        json objects = json::array({{{"name", "Init"}, {"components", json::array({{{"type", "InitQuillan"}}})}}});
        // Written after the content tree, so this scene is the one on disk even where the tree
        // brings a Game.virel of its own.
        assets_test::WriteFile(src / (kRoot + "Scene/Game.virel"),
                               json{{"format", "virel-scene"}, {"version", 1}, {"objects", objects}}.dump());
    }

    // Declared before updater, which is given its address. Members are destroyed in reverse order,
    // so the recorder is still there when the fixture lets go of the updater.
    Recorder recorder;
    std::vector<std::string> steps;
    std::shared_ptr<pravel::Updater> updater;
    std::shared_ptr<Runner> runner;
};

TEST_F(HandOverRoutine, ReportsTheStepsAndStartsTheScriptsInOrder) {
    WriteGameScene();
    std::string out;
    ASSERT_EQ(assets_test::RunTool("quillan-bundle", "build " + src.string() + " " + content.string(), &out), 0) << out;
    runner->StartCoroutine(pravel::LoadGameScene(*updater));
    // "load" and "bind" are steps on the way, so the wait goes on past them until another word,
    // the outcome, is last.
    ASSERT_TRUE(assets_test::StepUntil([&] { return !steps.empty() && steps.back() != "load" && steps.back() != "bind"; }))
        << ::testing::PrintToString(log.Texts());
    EXPECT_TRUE(pravel::Assets::runtimeMode);
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"正在初始化", "加载游戏场景"}));
    // The assembly is loaded before the binding manager; this one fails, so
    // nothing is bound and the entry point is not run.
    EXPECT_EQ(steps, (std::vector<std::string>{"load", "not started"}));
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front(), 0.0f);
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    EXPECT_TRUE(pravel::FindInitQuillan() != nullptr);
}

TEST_F(HandOverRoutine, AGameSceneWithoutTheStartUpComponentStartsNoScripts) {
    BuildContent();  // its Game.virel holds no InitQuillan
    runner->StartCoroutine(pravel::LoadGameScene(*updater));
    ASSERT_TRUE(assets_test::StepUntil([&] { return !steps.empty(); })) << ::testing::PrintToString(log.Texts());
    // Without the component no load is attempted either, so "load" is missing from the steps.
    EXPECT_EQ(steps, (std::vector<std::string>{"not started"}));
    EXPECT_TRUE(log.Contains("The game scene holds no InitQuillan component; the scripts do not start"));
}

TEST_F(HandOverRoutine, DevelopmentStartsTheAssetManagerInEditorMode) {
    WriteGameScene();
    pravel::Assets::loadDelegate = pravel::Assets::LoadDelegate{};
    updater->development = true;
    updater->gameScene = "Nothing.virel";
    runner->StartCoroutine(pravel::LoadGameScene(*updater));
    // Checked straight after StartCoroutine with no frame stepped, so the coroutine has to choose
    // the mode before its first wait. The scene named above does not matter for this.
    EXPECT_FALSE(pravel::Assets::runtimeMode);
    // The mode is static, so it is put back for the tests that run bundles.
    pravel::Assets::runtimeMode = true;
}

class HandOverFailure : public HandOverRoutine, public ::testing::WithParamInterface<bool> {};

TEST_P(HandOverFailure, AnAssetManagerThatCannotStartAsksAndQuitsOnEitherButton) {
    runner->StartCoroutine(pravel::LoadGameScene(*updater));  // no bundles: no manifest
    ASSERT_TRUE(assets_test::StepUntil([] { return !MessageBox::showed().empty(); }))
        << ::testing::PrintToString(log.Texts());
    auto box = MessageBox::showed().front();
    EXPECT_EQ(box->Title(), "提示");
    EXPECT_EQ(box->Content().rfind("初始化异常错误：", 0), 0u) << box->Content();
    // Being longer than the opening and the closing words together means that a reason stands
    // between them.
    EXPECT_GT(box->Content().size(), std::string("初始化异常错误：请联系技术支持").size()) << box->Content();
    EXPECT_EQ(box->Content().substr(box->Content().size() - std::string("请联系技术支持").size()), "请联系技术支持");
    EXPECT_EQ(box->OkText(), "确定");
    EXPECT_EQ(box->NoText(), "取消");
    // Showing the dialog must not quit by itself; the quit comes after one of its buttons is
    // pressed.
    EXPECT_FALSE(virel::Application::quitRequested());
    if (GetParam()) box->OnClickOk();
    else box->OnClickNo();
    ASSERT_TRUE(assets_test::StepUntil([] { return virel::Application::quitRequested(); }));
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"正在初始化"}));
    EXPECT_TRUE(steps.empty());  // the game scene was not loaded
}

// The parameter decides which button is pressed: true presses OK and false presses No. The names
// make that visible in the test list.
INSTANTIATE_TEST_SUITE_P(Buttons, HandOverFailure, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "Ok" : "No"); });

}  // namespace
