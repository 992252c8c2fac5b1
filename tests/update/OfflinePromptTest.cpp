// The failure prompt of a version list no server gives: "离线进入" beside
// 重试 when the device's content is whole, and the game's hand-over with it.

#include "tests/update/UpdateFlowFixture.h"

namespace pravel::flowtest {
namespace {

class OfflinePrompt : public UpdateFlow {
protected:
    void SetUp() override {
        UpdateFlow::SetUp();
        saved = RetryPolicy::Current();
        RetryPolicy::Current().giveUpAfter = 2;
        RetryPolicy::Current().firstDelay = 0.02;
        RetryPolicy::Current().maxDelay = 0.05;
        baseURL = "http://127.0.0.1:1/";
    }
    void TearDown() override {
        RetryPolicy::Current() = saved;
        UpdateFlow::TearDown();
    }
    RetryPolicy saved;
};

TEST_F(OfflinePrompt, WholeContentIsOfferedOfflineAndStartsWithIt) {
    // The packaged content is copied to the device first: it is whole.
    StartClient();
    int retries = 0;
    std::vector<std::string> buttons;
    ASSERT_TRUE(testing::RunFramesUntil(
        [&] {
            auto shown = MessageBox::showed();
            for (auto& box : shown) {
                prompts.push_back(box->Content());
                buttons.push_back(box->OkText() + "/" + box->NoText());
                // Retried once, then played offline.
                box->HandleEvent(retries++ == 0 ? MessageBox::EventId::Ok : MessageBox::EventId::No);
            }
            return scene.updater->completed();
        },
        20));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], "获取服务器版本失败：网络连接异常，请检查网络后重试，也可离线进入，使用设备上已有的内容");
    EXPECT_EQ(buttons[0], "重试/离线进入");
    EXPECT_TRUE(scene.updater->startedOffline());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);
}

TEST_F(OfflinePrompt, MissingContentKeepsTheRetryAndQuitPrompt) {
    fs::remove_all(tmp / "packaged");
    StartClient();
    std::string buttons;
    ASSERT_TRUE(testing::RunFramesUntil(
        [&] {
            auto shown = MessageBox::showed();
            if (shown.empty()) return false;
            buttons = shown.front()->OkText() + "/" + shown.front()->NoText();
            return true;
        },
        20));
    EXPECT_EQ(buttons, "重试/退出");
    EXPECT_FALSE(scene.updater->completed());
    EXPECT_EQ(scene.updater->OfflineShortfall(), "the device holds no content (no version list)");
}

}  // namespace
}  // namespace pravel::flowtest
