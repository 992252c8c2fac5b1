// What the window draws, read from the canvases without a display: pixel
// rectangles through anchors and the canvas scaler, clipping by masks, the
// looks of controls by state; and the screenshot file format.

#include <gtest/gtest.h>

#include <fstream>

#include "app/window/DrawList.h"
#include "app/window/Png.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "tests/update/TestSupport.h"
#include "tests/window/WindowTestSupport.h"

namespace {

using namespace virel;
using Quillan::Frontend::BuildDrawList;
using Quillan::Frontend::DrawItem;
using Quillan::Frontend::PixelRect;
using Quillan::Frontend::Rgba;

using quillan_test::MakeRect;

class DrawListTest : public testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }

    Ref<SceneObject> ScaledCanvas() {
        auto canvas = MakeRect("Canvas", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<CanvasScaler>();  // 800x600, matching the width
        return canvas;
    }
    static std::vector<DrawItem> Draw(int w, int h) {
        Screen::SetResolution(w, h);
        return BuildDrawList(w, h);
    }
};

TEST_F(DrawListTest, AnchorsAndTheScalerPlaceRectanglesInWindowPixels) {
    auto canvas = ScaledCanvas();
    // A bar 600x20 in the middle, and a strip along the top edge.
    MakeRect("Bar", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {600, 20})->AddComponent<Image>();
    MakeRect("Top", &canvas->transform(), {0, 1}, {1, 1}, {0, 50}, {0, -25})->AddComponent<Image>();
    struct Case { int w, h; PixelRect bar, top; };
    const Case cases[] = {
        {800, 600, {100, 290, 600, 20}, {0, 0, 800, 50}},
        {1600, 1200, {200, 580, 1200, 40}, {0, 0, 1600, 100}},
        {1280, 720, {160, 344, 960, 32}, {0, 0, 1280, 80}},
    };
    for (const Case& c : cases) {
        auto items = Draw(c.w, c.h);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].rect, c.bar) << c.w << "x" << c.h;
        EXPECT_EQ(items[1].rect, c.top) << c.w << "x" << c.h;
    }
}

TEST_F(DrawListTest, MasksClipTheirDescendantsAndDropWhatLiesOutside) {
    auto canvas = ScaledCanvas();
    auto view = MakeRect("View", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100});
    view->AddComponent<RectMask2D>();
    MakeRect("Across", &view->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 20})->AddComponent<Image>();
    MakeRect("Below", &view->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 20}, {0, -200})->AddComponent<Image>();
    auto text = MakeRect("Label", &view->transform(), {0, 0}, {1, 1}, {0, 0})->AddComponent<Text>();
    text->setText("第 1 项");
    text->fontSize = 20;
    auto items = Draw(800, 600);
    ASSERT_EQ(items.size(), 2u);  // "Below" is outside the view
    PixelRect viewRect{300, 250, 200, 100};
    for (auto& item : items) {
        EXPECT_TRUE(item.clipped);
        EXPECT_EQ(item.clip, viewRect);
    }
    EXPECT_EQ(items[0].rect, (PixelRect{200, 290, 400, 20}));
    EXPECT_EQ(items[1].kind, DrawItem::Kind::Text);
    EXPECT_EQ(items[1].text, "第 1 项");
    EXPECT_EQ(items[1].pixelSize, 20);
    // At twice the reference width the text is twice as large.
    items = Draw(1600, 1200);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].pixelSize, 40);
}

TEST_F(DrawListTest, ControlsLookTheirState) {
    auto canvas = ScaledCanvas();
    auto withImage = MakeRect("Ok", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 40}, {-100, 0});
    withImage->AddComponent<Image>()->color = {0.5f, 1, 0.5f, 1};
    auto ok = withImage->AddComponent<virel::Button>();
    auto plain = MakeRect("No", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 40}, {100, 0});
    auto no = plain->AddComponent<virel::Button>();
    auto caption = MakeRect("Text", &plain->transform(), {0, 0}, {1, 1}, {0, 0})->AddComponent<Text>();
    caption->setText("退出");
    // A progress bar without a fill of its own: a track and a fill at 25%.
    auto bar = MakeRect("Bar", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 20}, {0, -100});
    bar->AddComponent<Slider>()->setValue(0.25f);
    // A vertical scroll bar without a handle of its own: a track and a handle a quarter long, halfway.
    auto scroll = MakeRect("Scroll", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 200}, {300, 0});
    auto scrollbar = scroll->AddComponent<Scrollbar>();
    scrollbar->direction = Scrollbar::Direction::BottomToTop;
    scrollbar->setSize(0.25f);
    scrollbar->setValue(0.5f);

    auto items = Draw(800, 600);
    Quillan::Frontend::DrawStyle style;
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].color, (Rgba{128, 255, 128, 255}));        // the button's own image, normal
    EXPECT_EQ(items[1].color, style.buttonFace);                   // a plain face and its border
    EXPECT_EQ(items[2].kind, DrawItem::Kind::Outline);
    EXPECT_EQ(items[3].color, (Rgba{255, 255, 255, 255}));        // the caption
    EXPECT_EQ(items[4].rect, (PixelRect{200, 390, 400, 20}));      // track
    EXPECT_EQ(items[5].rect, (PixelRect{200, 390, 100, 20}));      // fill
    EXPECT_EQ(items[6].rect, (PixelRect{690, 200, 20, 200}));      // scroll track
    EXPECT_EQ(items[7].rect, (PixelRect{690, 275, 20, 50}));       // handle
    EXPECT_EQ(items[7].color, style.handle);

    ok->setInteractable(false);
    no->setInteractable(false);
    items = Draw(800, 600);
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].color, (Rgba{99, 199, 99, 128}));        // disabled: darker, half transparent
    EXPECT_EQ(items[1].color.a, 128);
    EXPECT_EQ(items[3].color.a, 128);                             // and its caption too
}

TEST_F(DrawListTest, TheTopmostDialogDimsTheScreenBelowIt) {
    auto canvas = ScaledCanvas();
    MakeRect("Back", &canvas->transform(), {0, 0}, {1, 1}, {0, 0})->AddComponent<Image>();
    auto dialog = ScaledCanvas();
    dialog->GetComponent<Canvas>()->sortingOrder = 100;
    dialog->AddComponent<ModalDialog>();
    MakeRect("Panel", &dialog->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 200})->AddComponent<Image>();
    auto items = Draw(800, 600);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].color, Quillan::Frontend::DrawStyle{}.dim);
    EXPECT_EQ(items[1].rect, (PixelRect{0, 0, 800, 600}));
    dialog->SetActive(false);
    EXPECT_EQ(Draw(800, 600).size(), 1u);
}

TEST(Png, WhatIsWrittenReadsBack) {
    pravel::testing::TempDir tmp;
    Quillan::Frontend::RgbImage image;
    image.width = 37;
    image.height = 11;
    for (int i = 0; i < image.width * image.height * 3; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    std::string path = (tmp / "shot.png").string();
    ASSERT_EQ(Quillan::Frontend::WritePng(path, image), "");
    Quillan::Frontend::RgbImage back;
    ASSERT_EQ(Quillan::Frontend::ReadPng(path, back), "");
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 11);
    EXPECT_EQ(back.pixels, image.pixels);

    // A cut file is an error naming it, never a crash.
    std::string bytes = pravel::testing::ReadFile(path);
    for (size_t cut : {size_t{4}, size_t{30}, bytes.size() - 20}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(cut));
        std::string error = Quillan::Frontend::ReadPng(path, back);
        EXPECT_NE(error.find(path), std::string::npos) << cut << ": " << error;
    }
    EXPECT_NE(Quillan::Frontend::WritePng((tmp / "missing" / "x.png").string(), image), "");
}

}  // namespace
