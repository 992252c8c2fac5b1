// The client in a window, as a user runs it: the main job (demo content,
// quillan-serve on 127.0.0.1, the client with --yes) with the window front
// end and a screenshot at the end. The picture is checked by pixels in the
// controls' rectangles, never as a whole (fonts differ between machines).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/window/DrawList.h"
#include "app/window/Png.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Slider.h"
#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/UpdateScene.h"
#include "update/UpdateScreen.h"

namespace {

namespace fs = std::filesystem;
using Quillan::Frontend::PixelRect;
using Quillan::Frontend::RgbImage;
using Quillan::Frontend::Rgba;

// The update screen's rectangles and colours at this window size, from the
// same scene the client builds.
struct UpdateLayout {
    PixelRect bar, version;
    Rgba fill;
};

UpdateLayout LayoutAt(int width, int height) {
    virel::Runtime::Reset();
    virel::Screen::SetResolution(width, height);
    pravel::UpdateScene scene = pravel::BuildUpdateScene();
    virel::Canvas::UpdateAll();
    UpdateLayout out;
    out.bar = Quillan::Frontend::PixelRectOf(scene.screen->progressBar->transform(), height);
    out.version = Quillan::Frontend::PixelRectOf(scene.screen->version->transform(), height);
    out.fill = Rgba::From(scene.screen->progressBar->fillRect->sceneObject().GetComponent<virel::Image>()->color);
    virel::Runtime::Reset();
    return out;
}

bool Near(const std::uint8_t* p, Rgba c, int tolerance = 3) {
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

quillan_test::CommandResult MainJob(const pravel::testing::TempDir& tmp, const std::string& args) {
    fs::create_symlink(fs::path(QUILLAN_BINARY_DIR) / "bin", tmp / "bin");
    return quillan_test::RunCommand("QUILLAN_BUILD_DIR='" + tmp.path().string() + "' '" QUILLAN_SOURCE_DIR
                                    "/scripts/main-job' " + args + " </dev/null 2>&1");
}

TEST(ClientWindow, TheUpdateScreenShowsAFullBarAndTheVersion) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "no display: run under xvfb-run";
    pravel::testing::TempDir tmp;
    fs::path shot = tmp / "update.png";
    auto run = MainJob(tmp, "--frontend window --window-size 1280x720 --exit-after-update --screenshot '" +
                                shot.string() + "'");
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("更新完成"), std::string::npos) << run.out;
    RgbImage image;
    ASSERT_EQ(Quillan::Frontend::ReadPng(shot.string(), image), "");
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);

    UpdateLayout layout = LayoutAt(1280, 720);
    ASSERT_FALSE(layout.bar.empty());
    // Every pixel of the bar (but its edge pixels) is the fill's colour: 100%.
    long total = 0, filled = 0;
    for (int y = layout.bar.y + 1; y < layout.bar.y + layout.bar.h - 1; ++y)
        for (int x = layout.bar.x + 1; x < layout.bar.x + layout.bar.w - 1; ++x, ++total)
            filled += Near(image.at(x, y), layout.fill);
    EXPECT_EQ(filled, total);

    // The version text has drawn something: pixels unlike the background.
    const std::uint8_t* background = image.at(2, 2);
    long inked = 0;
    for (int y = layout.version.y; y < layout.version.y + layout.version.h; ++y)
        for (int x = layout.version.x; x < layout.version.x + layout.version.w; ++x)
            inked += !Near(image.at(x, y), Rgba{background[0], background[1], background[2], 255}, 24);
    EXPECT_GT(inked, 50);
}

TEST(ClientWindow, AScreenshotWithoutADisplayDrawsOffscreen) {
    pravel::testing::TempDir tmp;
    fs::path shot = tmp / "update.png";
    fs::create_symlink(fs::path(QUILLAN_BINARY_DIR) / "bin", tmp / "bin");
    auto run = quillan_test::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY QUILLAN_BUILD_DIR='" + tmp.path().string() +
                                        "' '" QUILLAN_SOURCE_DIR "/scripts/main-job' --exit-after-update "
                                        "--window-size 640x480 --screenshot '" + shot.string() + "' </dev/null 2>&1");
    ASSERT_EQ(run.code, 0) << run.out;
    RgbImage image;
    ASSERT_EQ(Quillan::Frontend::ReadPng(shot.string(), image), "");
    ASSERT_EQ(image.width, 640);
    UpdateLayout layout = LayoutAt(640, 480);
    EXPECT_TRUE(Near(image.at(layout.bar.x + layout.bar.w / 2, layout.bar.y + layout.bar.h / 2), layout.fill));
}

TEST(ClientWindow, BadWindowFlagsAreUsageErrors) {
    const std::string quillan = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan";
    struct Case { const char* flags; const char* says; };
    const Case cases[] = {
        {"--frontend browser", "quillan: --frontend"},
        {"--window-size 12", "quillan: --window-size"},
        {"--screenshot-after 3", "quillan: --screenshot-after"},
        {"--screenshot-after x --screenshot a.png", "quillan: --screenshot-after"},
        {"--screenshot /no/such/folder/a.png", "quillan: --screenshot"},
    };
    for (const Case& c : cases) {
        auto run = quillan_test::RunCommand("timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY " + quillan + " " + c.flags +
                                            " </dev/null 2>&1");
        EXPECT_EQ(run.code, 2) << c.flags << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.flags << ": " << run.out;
    }
}

// A window asked for where there is no display: a failure, told in one line
// (no lines of the windowing libraries' own).
TEST(ClientWindow, NoDisplayForAWindowIsOneFailureLine) {
    const std::string quillan = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan";
    auto run = quillan_test::RunCommand("timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + quillan +
                                        " --frontend window </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(run.out.rfind("quillan: cannot open a window: no display", 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

}  // namespace
