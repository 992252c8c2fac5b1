// The window under a pointer: dialog buttons answered by clicks and keys,
// presses outside a dialog kept from the screen below it, a list scrolled by
// a drag and by the wheel, and a resize that keeps the canvas scaled.

#include <gtest/gtest.h>

#include <optional>
#include "engine/input/EventSystem.h"

#include "app/window/DrawList.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "tests/window/WindowTestSupport.h"
#include "ui/LoopListView.h"
#include "update/MessageBox.h"
#include "update/UpdateScene.h"
#include "update/UpdateScreen.h"

namespace {

using namespace virel;
using quillan_test::WindowWorld;

class WindowInput : public WindowWorld {};

using quillan_test::MakeRect;

struct AnswerCase {
    const char* name;
    bool byKey;
    int button;          // clicked, or
    SDL_Keycode key;     // pressed
    MessageBox::EventId expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class DialogAnswer : public WindowWorld, public testing::WithParamInterface<AnswerCase> {};

TEST_P(DialogAnswer, AnswersTheDialog) {
    const AnswerCase& c = GetParam();
    auto box = MessageBox::Show("提示", "发现内容更新，总计需要下载 1.2MB 内容", "下载", "退出");
    std::optional<MessageBox::EventId> answer;
    box->onComplete.push_back([&](MessageBox::EventId id) { answer = id; });
    Open(1280, 720);
    if (c.byKey) {
        Key(c.key);
        Frames(2);
    } else {
        const char* path = c.button == 0 ? "Buttons/Ok" : "Buttons/No";
        Click(Centre(*box->sceneObject()->transform().Find(path)));
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.expected);
    EXPECT_FALSE(box->visible());
}

INSTANTIATE_TEST_SUITE_P(Window, DialogAnswer,
                         testing::Values(AnswerCase{"ClickFirst", false, 0, 0, MessageBox::EventId::Ok},
                                         AnswerCase{"ClickSecond", false, 1, 0, MessageBox::EventId::No},
                                         AnswerCase{"Enter", true, 0, SDLK_RETURN, MessageBox::EventId::Ok},
                                         AnswerCase{"Escape", true, 0, SDLK_ESCAPE, MessageBox::EventId::No},
                                         AnswerCase{"Two", true, 0, SDLK_2, MessageBox::EventId::No}),
                         [](const testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

TEST_F(WindowInput, APressOutsideADialogReachesNothingBelowIt) {
    // A button in the corner of the screen, then a dialog over everything.
    auto canvas = MakeRect("Canvas", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
    canvas->AddComponent<Canvas>();
    auto corner = MakeRect("Corner", &canvas->transform(), {0, 0}, {0, 0}, {120, 60});
    static_cast<RectTransform&>(corner->transform()).setAnchoredPosition({80, 50});
    corner->AddComponent<Image>();
    int clicks = 0;
    corner->AddComponent<virel::Button>()->onClick.AddListener([&] { ++clicks; });
    Open(1280, 720);
    SDL_Point at = Centre(corner->transform());
    Click(at);
    ASSERT_EQ(clicks, 1);  // reachable while no dialog is shown

    auto box = MessageBox::Show("提示", "网络不可用", "重试", "退出");
    Frames(1);
    Click(at);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(box->visible());
}

TEST_F(WindowInput, ADragATouchAndTheWheelScrollTheList) {
    auto canvas = MakeRect("Canvas", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<CanvasScaler>();
    auto listObj = MakeRect("List", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 300});
    listObj->AddComponent<Image>();
    auto viewport = MakeRect("Viewport", &listObj->transform(), {0, 0}, {1, 1}, {0, 0});
    viewport->AddComponent<RectMask2D>();
    auto content = MakeRect("Content", &viewport->transform(), {0, 0}, {1, 1}, {0, 0});
    auto pane = listObj->AddComponent<ScrollPane>();
    pane->viewport = std::static_pointer_cast<RectTransform>(viewport->transform().shared_from_this());
    pane->content = std::static_pointer_cast<RectTransform>(content->transform().shared_from_this());
    pane->inertia = false;
    auto row = MakeRect("row", &canvas->transform(), {0, 1}, {1, 1}, {0, 30});
    MakeRect("Text", &row->transform(), {0, 0}, {1, 1}, {0, 0})->AddComponent<Text>();
    auto list = listObj->AddComponent<Quillan::UI::LoopListView>();
    list->mItemPrefabDataList.push_back({row, 0, 0, 4});
    list->InitListView(1000000, [](Quillan::UI::LoopListView* lv, int index) {
        auto item = lv->NewListViewItem("row");
        if (item) item->transform().Find("Text")->sceneObject().GetComponent<Text>()->setText(std::to_string(index));
        return item;
    });
    Open(1280, 720);
    auto& contentRect = static_cast<RectTransform&>(content->transform());
    auto lastShown = [&] { return list->GetShownItemByIndex(list->ShownItemCount() - 1)->ItemIndex(); };
    int lastAtStart = lastShown();
    ASSERT_EQ(contentRect.anchoredPosition().y, 0);

    // Upwards across the list (window y grows downwards): 288 pixels are 180
    // units at the 1.6 scale of 1280x720; the content follows from where the
    // drag began, past the first step (24 pixels, 15 units).
    SDL_Point centre = Centre(listObj->transform());
    Drag({centre.x, centre.y + 144}, {centre.x, centre.y - 144}, 12);
    Frames(2);
    float afterDrag = contentRect.anchoredPosition().y;
    EXPECT_NEAR(afterDrag, 165, 1);

    // A finger drags the same way: back down by 96 pixels, 60 units less the first step.
    FingerDrag({centre.x, centre.y - 48}, {centre.x, centre.y + 48}, 4);
    Frames(2);
    EXPECT_NEAR(contentRect.anchoredPosition().y, afterDrag - 45, 1);
    afterDrag = contentRect.anchoredPosition().y;

    // Three notches towards the user: 120 pixels further on, and back.
    Motion(centre);
    Wheel(-3);
    Frames(3);
    EXPECT_NEAR(contentRect.anchoredPosition().y, afterDrag + 120, 1);
    // 285 units on, with rows of 30: later rows have come into view.
    EXPECT_GE(lastShown(), lastAtStart + 5);
    Wheel(3);
    Frames(3);
    EXPECT_NEAR(contentRect.anchoredPosition().y, afterDrag, 1);
}

bool Near(const std::uint8_t* p, Quillan::Frontend::Rgba c) {
    return std::abs(p[0] - c.r) <= 3 && std::abs(p[1] - c.g) <= 3 && std::abs(p[2] - c.b) <= 3;
}

TEST_F(WindowInput, AResizeKeepsTheCanvasScaled) {
    pravel::UpdateScene scene = pravel::BuildUpdateScene();
    Open(800, 600);
    scene.screen->OnProgress(1);
    auto fillColor = Quillan::Frontend::Rgba::From(
        scene.screen->progressBar->fillRect->sceneObject().GetComponent<Image>()->color);
    auto check = [&](float scale) {
        window->Draw();
        auto bar = Quillan::Frontend::PixelRectOf(scene.screen->progressBar->transform(), window->height());
        // 600x20 units in the middle of the screen.
        EXPECT_NEAR(bar.w, 600 * scale, 1);
        EXPECT_NEAR(bar.h, 20 * scale, 1);
        EXPECT_NEAR(bar.x + bar.w / 2, window->width() / 2, 1);
        auto image = window->Capture();
        ASSERT_EQ(image.width, window->width());
        for (int x : {bar.x + 2, bar.x + bar.w / 2, bar.x + bar.w - 3})
            EXPECT_TRUE(Near(image.at(x, bar.y + bar.h / 2), fillColor)) << "x " << x << " at scale " << scale;
        EXPECT_FALSE(Near(image.at(bar.x + bar.w / 2, bar.y - 3), fillColor));
    };
    check(1);
    window->Resize(1600, 1200);
    ASSERT_EQ(window->width(), 1600);
    EXPECT_EQ(Screen::width(), 1600);
    EXPECT_FLOAT_EQ(scene.canvas->GetComponent<Canvas>()->effectiveScaleFactor(), 2);
    check(2);
}

}  // namespace
