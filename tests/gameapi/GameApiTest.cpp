// A game written against the managed API, published like a real one (scripts
// encrypted in the Dll bundle, scene and prefab in theirs) and started as the
// hand-over starts it: it clones a prefab from its bundle with the prefab's
// bound script component, runs routines with every kind of wait, changes a
// text, reacts to a button press injected through the event system, and
// quits itself.

#include <filesystem>

#include "tests/assets/AssetsTestSupport.h"
#include "assets/Assets.h"
#include "assets/SceneAssetRequest.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "program/ProgramServices.h"
#include "scripting/classbind/ClassBinding.h"
#include "engine/Application.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/input/EventSystem.h"
#include "engine/input/Input.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Rect.h"
#include "program/GameSceneHandOver.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"

namespace {

namespace fs = std::filesystem;
using assets_test::kRoot;
// Builds a small game from the scene and prefab texts below plus a compiled script assembly,
// starts it through the start-up component, and then advances it by stepping frames of 0.02 s. The
// scripts report back as text: Events returns what HotUpdateScripts.Program has logged so far, and
// methods of HotUpdateScripts.Probe answer single questions. Start must run before a test calls
// into InitQuillan::Appdomain. Content a test adds itself must be in src before Start, which
// builds the bundles from that tree.
const std::string kDir = QUILLAN_BINARY_DIR "/tests/gameapi/";

// The tests find objects by path, Hud/Score and Hud/Fire, so a renamed object or parent here
// breaks those lookups. The slider begins at 0.25, which lets the later slider:0.75 event show
// that its value was changed.
const char* kScene = R"({"format": "virel-scene", "version": 1, "objects": [
  {"name": "Init", "components": [{"type": "InitQuillan", "fields": {"key": "gameapi_test_key", "debug": false}}]},
  {"name": "Hud", "transform": {"type": "RectTransform"}, "components": [{"type": "Canvas"}], "children": [
    {"name": "Score", "transform": {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                                     "sizeDelta": [200, 40], "anchoredPosition": [10, -10]},
     "components": [{"type": "Text", "fields": {"text": "-"}}]},
    {"name": "Fire", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                    "sizeDelta": [100, 50], "anchoredPosition": [300, 100]},
     "components": [{"type": "Image"}, {"type": "Button"}]},
    {"name": "Volume", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                      "sizeDelta": [200, 20], "anchoredPosition": [10, 10]},
     "components": [{"type": "Slider", "fields": {"value": 0.25}}]}
  ]}
]})";

// The bound value is written as text together with its fieldType. Here "5" has to arrive in the
// script's value field, which the first test sees as coin:5@Coin.
const char* kCoin = R"({"format": "virel-prefab", "version": 1, "object": {"name": "Coin", "components": [
  {"type": "ClassBind", "fields": {"scriptsToBind": [{"className": "Coin", "activeAfter": true, "requireBindFields": true, "fields": [
    {"fieldType": "Number", "fieldName": "value", "value": "5"}]}]}}]}})";

class GameApi : public assets_test::AssetsWorld {
protected:
    // A build without the generated bindings skips here, before the base class is set up.
    // GoogleTest still calls TearDown after a skip, so the resets there run in that case too.
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        GTEST_SKIP() << "the game reaches the engine through the generated host bindings";
#endif
        AssetsWorld::SetUp();
        InitQuillan::ResetStatics();
        pravel::RegisterGameComponents();
        Quillan::Program::InstallProgramServices(Quillan::Program::ProgramServices::Standard());
        // An empty function takes the place of the frame statistics hook, so starting the game
        // does not start them in a test.
        InitQuillan::seams.startFrameStatistics = [](bool) {};
    }
    void TearDown() override {
        // The script start-up state is reset before the asset world is torn down, the reverse of
        // the order in SetUp.
        InitQuillan::ResetStatics();
        AssetsWorld::TearDown();
    }

    // Publishes the game and starts it as the hand-over does.
    void Start() {
        // The scene, the prefab and the assembly have to be in the tree before quillan-bundle
        // runs, since the build takes its input from src and writes to content.
        assets_test::WriteFile(src / (kRoot + "Scene/Game.virel"), kScene);
        assets_test::WriteFile(src / (kRoot + "Prefab/Coin.prefab"), kCoin);
        fs::create_directories(src / (kRoot + "Dll"));
        fs::copy_file(kDir + "HotUpdateScripts.bytes", src / (kRoot + "Dll/HotUpdateScripts.bytes"),
                      fs::copy_options::overwrite_existing);
        std::string out;
        // A failed ASSERT leaves Start but not the test that called it. The tests therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on without a running game.
        ASSERT_EQ(assets_test::RunTool("quillan-bundle", "build " + src.string() + " " + content.string(), &out), 0)
            << out;
        // Comes after the build so that the bundles are already in content when the asset manager
        // starts.
        StartAssets();
        auto scene = pravel::Assets::LoadSceneAsync("Game.virel", false);
        // The load is asynchronous and advances with the frames, so the test has to step them
        // until the request is done. An error also finishes the request, which is why the error
        // text is checked separately.
        ASSERT_TRUE(assets_test::StepUntil([&] { return scene->isDone(); }));
        ASSERT_TRUE(scene->error().empty()) << scene->error();
        auto init = pravel::FindInitQuillan();
        ASSERT_TRUE(init) << ::testing::PrintToString(log.Texts());
        // The order matters: Load brings in the script assembly, the binding step then needs its
        // classes to attach scripts to scene objects, and OnHotFixLoaded follows once the bindings
        // exist. Success is checked in between, so a failed load is reported with the log instead
        // of as a later binding problem.
        init->Load();
        ASSERT_TRUE(InitQuillan::Success) << ::testing::PrintToString(log.Texts());
        Quillan::Core::ClassBindMgr::Instantiate();
        init->OnHotFixLoaded();
    }
    std::string Events() {
        return InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "Events").As<std::string>();
    }
    // Looks before it steps, so an event that is already logged costs no frame. The default of 400
    // frames of 0.02 s allows 8 s of game time.
    bool StepUntilEvent(const std::string& e, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            if (Events().find(e) != std::string::npos) return true;
            virel::Runtime::StepFor(0.02);
        }
        return false;
    }
};

TEST_F(GameApi, APrefabRoutinesAndTheUiMakeAGameThatQuitsItself) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(StepUntilEvent("waiting-click")) << Events() << ::testing::PrintToString(log.Texts());
    // A copy taken before the button is pressed, so the checks on it cover just what the game does
    // without input.
    std::string early = Events();
    // The prefab came from its bundle; each clone carries its bound Coin.
    for (const char* e : {"prefab:True", "coin:5@Coin", "clones:5,3,True,1", "prefs:42:-", "seq-start", "frame+1",
                          "game>=0.5:True", "real>=0.2:True"})
        EXPECT_NE(early.find(e), std::string::npos) << e << " in " << early;
    // "waiting-click" does not contain "clicked", so this search can match only an event from the
    // press, which has not happened yet.
    EXPECT_EQ(early.find("clicked"), std::string::npos);
    auto score = virel::SceneObject::Find("Hud/Score")->GetComponent<virel::Text>();
    ASSERT_TRUE(score);
    EXPECT_EQ(score->text(), "得分 0");
    EXPECT_EQ(score->fontSize, 20);

    // A press on the button, through the event system.
    auto fire = virel::SceneObject::Find("Hud/Fire")->GetComponent<virel::Image>();
    ASSERT_TRUE(fire);
    virel::Rect r = fire->screenRect();
    // The tap goes to the middle of the button as laid out: a rectangle at 300, 100 with size 100
    // by 50 gives 350, 125. It is stamped with the virtual clock's time, not the wall clock's.
    virel::EventSystem::current().InjectTap({r.x + r.width / 2, r.y + r.height / 2},
                                            virel::Runtime::virtualClock()->Now());
    // Stops as soon as the game asks to quit. The limit of 400 frames keeps a game that never does
    // so from hanging the test.
    for (int i = 0; i < 400 && !virel::Application::quitRequested(); ++i) virel::Runtime::StepFor(0.02);
    ASSERT_TRUE(virel::Application::quitRequested()) << Events();
    // Nothing in this test sets an exit code, so the 7 has to come from the game's own quit.
    EXPECT_EQ(virel::Application::exitCode(), 7);
    EXPECT_EQ(score->text(), "得分 10");
    std::string all = Events();
    const char* order[] = {"waiting-click", "clicked:得分 10", "slider:0.75", "while-done", "end-of-frame", "nested-in",
                           "nested-out", "after-nested", "other-done", "after-other", "ticker-stopped:True"};
    // Each search begins where the last event was found, which checks the order as well as the
    // presence. A missing event leaves the offset alone, so the ones after it are still looked for
    // and reported.
    std::size_t at = 0;
    for (const char* e : order) {
        std::size_t found = all.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << " after offset " << at << " in " << all;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(GameApi, RoutinesStopWithTheirObjectAndTheMathHelpersAgree) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto& d = *InitQuillan::Appdomain;
    auto holder = virel::SceneObject::Create("Blinky");
    // An argument of reference type is passed as the managed object itself. WrapHost supplies that
    // object for the native holder.
    void* args[] = {Quillan::Interp::WrapHost(d, holder)};
    d.InvokeStatic("HotUpdateScripts.Probe", "AddBlinker", args);
    auto steps = [&] { return d.InvokeStatic("HotUpdateScripts.Probe", "BlinkerSteps").As<int>(); };
    for (int i = 0; i < 5; ++i) virel::Runtime::StepFor(0.02);
    int running = steps();
    // A lower bound instead of an exact count: of the five frames stepped, at least three must
    // have advanced the routine. This also proves that it was running before it is stopped.
    EXPECT_GE(running, 3);
    holder->SetActive(false);  // deactivation stops the behaviour's routines
    for (int i = 0; i < 5; ++i) virel::Runtime::StepFor(0.02);
    EXPECT_EQ(steps(), running);
    EXPECT_EQ(d.InvokeStatic("HotUpdateScripts.Probe", "Math").As<std::string>(), "4|3|1|0.5");
}

TEST_F(GameApi, ScriptsChooseTheVariantAtRunTime) {
    // The same short path exists three times with different content, so the text a script reads
    // back tells which file was chosen.
    assets_test::WriteFile(src / (kRoot + "UI/icon.png"), "BASE");
    assets_test::WriteFile(src / "Variants/hd/UI/icon.png", "HD");
    assets_test::WriteFile(src / "Variants/sd/UI/icon.png", "SD");
    assets_test::WriteFile(src / "quillan-bundle.rules", "variant ui.hd Variants/hd\nvariant ui.sd Variants/sd\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    auto& d = *InitQuillan::Appdomain;
    auto icon = [&](const char* variant) {
        void* args[] = {d.NewString(variant)};
        return d.InvokeStatic("HotUpdateScripts.Probe", "VariantIcon", args).As<std::string>();
    };
    // The expected text has the file's content before the @ and the variant's name after it. With
    // no name given the second part stays empty, yet a variant is still used instead of BASE.
    EXPECT_EQ(icon(""), "HD@");  // the rules' order
    EXPECT_EQ(icon("sd"), "SD@sd");
    EXPECT_EQ(pravel::Assets::activeVariant(), "sd");
    EXPECT_EQ(icon("hd"), "HD@hd");
}

TEST_F(GameApi, KeysAndPointerButtonsAreHeldPressedAndReleasedFrameByFrame) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // As the expected sequences show, the five values are: key held, key pressed in this frame,
    // key released in this frame, pointer button held, and pointer button pressed in this frame.
    auto keys = [] { return InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Probe", "Keys").As<std::string>(); };
    // Input reported between frames takes effect with the next step, so the scripts still see the
    // key as up right after this call.
    virel::Input::SetKey("Space", true);  // as a front end reports it, between frames
    EXPECT_EQ(keys(), "False,False,False,False,False");
    virel::Runtime::StepFor(0.02);
    EXPECT_EQ(keys(), "True,True,False,False,False");
    virel::Runtime::StepFor(0.02);
    EXPECT_EQ(keys(), "True,False,False,False,False");
    // Written in lower case although the press was reported as "Space": key names must match
    // regardless of case, or the release would not reach the held key.
    virel::Input::SetKey("space", false);
    virel::EventSystem::current().InjectPointerDown({5, 5});
    virel::Runtime::StepFor(0.02);
    EXPECT_EQ(keys(), "False,False,True,True,True");
    virel::Runtime::StepFor(0.02);
    EXPECT_EQ(keys(), "False,False,False,True,False");
}

}  // namespace
