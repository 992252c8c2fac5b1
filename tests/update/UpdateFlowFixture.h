#pragma once
// The world of the update flow tests: a packaged version 1 and a server
// version 2 on a real HTTP server on 127.0.0.1, and a client whose first
// scene runs the update, with its prompts answered by the test.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/ContentServer.h"
#include "tests/update/EngineSupport.h"
#include "tests/update/TestSupport.h"
#include "update/BinaryIO.h"
#include "update/Downloader.h"
#include "update/MessageBox.h"
#include "update/RetryPolicy.h"
#include "update/UpdateScene.h"
#include "update/UpdateScreen.h"
#include "update/Updater.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel::flowtest {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunFrames;
using testing::WriteFile;
using testing::DiskFiles;
using testing::Files;
using testing::Publish;

inline std::string Crc(const std::string& s) { return Utility::GetCRC32Hash(std::string_view(s)); }

inline const Files kV1 = {{"a.bundle", "alpha v1"}, {"b.bundle", "bravo v1 bravo"}, {"c.bundle", std::string(70000, 'c')},
                   {"d.bundle", "delta"}, {"e.bundle", ""}};

inline Files V2() {
    Files v2 = kV1;
    v2["a.bundle"] = "alpha v2, longer";
    v2["c.bundle"] = testing::RandomBytes(300000, 9);
    v2["e.bundle"] = "echo now has content";
    return v2;
}

class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override {
        Versions::Reset();
        server = std::make_unique<testing::ContentServer>(tmp / "srv");
        Publish(tmp / "packaged", kV1, 1);
        Publish(tmp / "srv" / "DLC" / "Android", V2(), 2);
    }
    void TearDown() override {
        virel::Runtime::Reset();
        server.reset();
        Versions::Reset();
    }
    // A fresh engine world whose first scene starts the update.
    void StartClient() {
        virel::Runtime::Reset();
        Versions::Reset();
        virel::Application::setPersistentDataPath((tmp / "data").string());
        virel::Application::setStreamingAssetsPath((tmp / "packaged").string());
        virel::Application::setVersion("1.0");
        virel::Application::setReachabilityProvider([this] { return reachability; });
        UpdateSceneSettings settings;
        // The driver adds the slash.
        settings.baseURL = (baseURL.empty() ? server->base() : baseURL) + "DLC";
        scene = BuildUpdateScene(settings);
    }
    // Runs frames, answering every box with `answer`, until the update
    // completed or quit was requested.
    bool RunUpdate(MessageBox::EventId answer = MessageBox::EventId::Ok, double seconds = 20) {
        return testing::RunFramesUntil(
            [&] {
                AnswerBoxes(answer);
                return scene.updater->completed() || virel::Application::quitRequested();
            },
            seconds);
    }
    // Runs frames until `done`, answering each box with what `answer` says
    // for its "title|content".
    bool RunUntil(const std::function<bool()>& done,
                  const std::function<MessageBox::EventId(const std::string&)>& answer, double seconds = 20) {
        return testing::RunFramesUntil(
            [&] {
                auto shown = MessageBox::showed();
                for (auto& box : shown) {
                    prompts.push_back(box->Title() + "|" + box->Content());
                    box->HandleEvent(answer(prompts.back()));
                }
                return done();
            },
            seconds);
    }
    // Answers the download prompt ("下载") and leaves any other box open.
    void AnswerDownloadPrompt() {
        auto shown = MessageBox::showed();
        for (auto& box : shown)
            if (box->Content().rfind("发现内容更新", 0) == 0) {
                prompts.push_back(box->Title() + "|" + box->Content());
                box->HandleEvent(MessageBox::EventId::Ok);
            }
    }
    void AnswerBoxes(MessageBox::EventId answer) {
        auto shown = MessageBox::showed();
        for (auto& box : shown) {
            prompts.push_back(box->Title() + "|" + box->Content());
            box->HandleEvent(answer);
        }
    }
    fs::path dlc() const { return tmp / "data" / "DLC"; }
    std::string Prompt(const std::string& prefix) const {
        for (const auto& p : prompts)
            if (p.rfind(prefix, 0) == 0) return p;
        return {};
    }

    testing::TempDir tmp;
    std::unique_ptr<testing::ContentServer> server;
    // Where the client asks for content ("http://host:port/"); empty: the server.
    std::string baseURL;
    UpdateScene scene;
    std::vector<std::string> prompts;
    virel::NetworkReachability reachability = virel::NetworkReachability::ReachableViaLocalAreaNetwork;
};

}  // namespace pravel::flowtest
