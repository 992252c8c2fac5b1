// Script code assigns pointer callbacks; real pointer input drives them.
#include <gtest/gtest.h>

#include "interp/HostObjects.h"
#include "tests/engine_ui/UiWorld.h"
#include "tests/scriptbind/Scripts.h"

namespace {

using namespace virel;
using namespace virel::test;

class UIBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
        canvas = MakeCanvas();
        target = MakeRect("Target", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {200, 200}, {100, 100}});
        target->AddComponent<Image>();
        domain = scriptbind_test::LoadScripts();
        void* args[] = {Quillan::Interp::WrapHost(*domain, target)};
        domain->InvokeStatic("BindTests.UIScripts", "Attach", args);
    }
    void TearDown() override { Runtime::Reset(); }
    std::string Seen() { return domain->InvokeStatic("BindTests.UIScripts", "Seen").As<std::string>(); }

    Ref<SceneObject> canvas, target;
    std::shared_ptr<Quillan::Interp::Domain> domain;
};

TEST_F(UIBindingTest, ClickDoubleClickLongPressAndDragReachTheScript) {
    auto& es = EventSystem::current();
    // A tap: the click comes once the double-click time has passed.
    es.InjectPointerDown({150, 150}, InputButton::Left, 0.10);
    es.InjectPointerUp({155, 150}, InputButton::Left, 0.15);
    RunUntil(0.5, 0.01);
    EXPECT_EQ(Seen(), "click@Target:155,150");

    // Two quick taps: a double click, no click.
    es.InjectPointerDown({150, 150}, InputButton::Left, 1.00);
    es.InjectPointerUp({150, 150}, InputButton::Left, 1.05);
    es.InjectPointerDown({150, 150}, InputButton::Left, 1.15);
    es.InjectPointerUp({155, 150}, InputButton::Left, 1.20);
    RunUntil(1.6, 0.01);
    EXPECT_EQ(Seen(), "click@Target:155,150|double@Target:155,150");
    domain->InvokeStatic("BindTests.UIScripts", "Clear");

    // A long press has no event record; the pointer is held until released.
    es.InjectPointerDown({150, 150}, InputButton::Left, 2.00);
    RunUntil(2.7, 0.01);
    EXPECT_TRUE(domain->InvokeStatic("BindTests.UIScripts", "Held").As<bool>());
    es.InjectPointerUp({150, 150}, InputButton::Left, 2.70);
    RunUntil(3.2, 0.01);
    EXPECT_EQ(Seen(), "press@Target");
    domain->InvokeStatic("BindTests.UIScripts", "Clear");

    // A drag: begin, move, end.
    es.InjectPointerDown({150, 150}, InputButton::Left, 4.00);
    es.InjectPointerMove({180, 150}, 4.02);
    es.InjectPointerMove({190, 150}, 4.04);
    es.InjectPointerUp({190, 150}, InputButton::Left, 4.06);
    RunUntil(4.5, 0.01);
    EXPECT_EQ(Seen(), "beginDrag@Target:180,150|drag@Target:180,150|drag@Target:190,150|endDrag@Target:190,150");
}

}  // namespace
