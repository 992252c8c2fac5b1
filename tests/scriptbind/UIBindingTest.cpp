// Script code assigns pointer callbacks; real pointer input drives them.
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"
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

TEST_F(UIBindingTest, EveryEventReachesScriptListenersThatFailRemoveAndInvoke) {
    domain->InvokeStatic("BindTests.UIScripts", "AttachTheRest");
    auto& es = EventSystem::current();
    virel::LogCapture log;
    // Entering, pressing, releasing (the click listeners were removed) and
    // leaving; the failing down listener does not stop the next one and is
    // reported at the next frame.
    es.InjectPointerMove({50, 50}, 0.05);
    es.InjectPointerMove({150, 150}, 0.10);
    es.InjectPointerDown({150, 150}, InputButton::Left, 0.12);
    es.InjectPointerUp({150, 150}, InputButton::Left, 0.15);
    es.InjectScroll({150, 150}, {0, -3}, 0.5);
    es.InjectPointerMove({400, 400}, 0.6);
    RunUntil(0.8, 0.01);
    EXPECT_EQ(Seen(), "enter@Target:150,150|down@Target|up@Target:150,150|scroll@Target:-3|exit@Target:400,400");
    EXPECT_TRUE(log.Contains("InvalidOperationException: down failed"));
    domain->InvokeStatic("BindTests.UIScripts", "Clear");

    // Selection: select, one update-selected listener per frame, navigation, deselect.
    es.SetSelectedObject(target);
    Runtime::StepFor(0.01);
    Runtime::StepFor(0.01);
    domain->InvokeStatic("BindTests.UIScripts", "StopUpdateSelect");
    es.InjectNavigate(MoveDirection::Right, Runtime::clock().Now());
    Runtime::StepFor(0.01);
    es.SetSelectedObject(nullptr);
    EXPECT_EQ(Seen(), "select@Target:True|updateSelect@Target|updateSelect@Target|move@Target:2,1|deselect@Target");
    domain->InvokeStatic("BindTests.UIScripts", "Clear");

    // A drag ending over the object drops on it.
    es.InjectPointerDown({150, 150}, InputButton::Left, Runtime::clock().Now() + 0.01);
    es.InjectPointerMove({200, 150}, Runtime::clock().Now() + 0.03);
    es.InjectPointerUp({200, 150}, InputButton::Left, Runtime::clock().Now() + 0.05);
    RunUntil(Runtime::clock().Now() + 0.5, 0.01);
    EXPECT_NE(Seen().find("drop@Target:200,150"), std::string::npos) << Seen();
    domain->InvokeStatic("BindTests.UIScripts", "Clear");

    // Script code raises events itself.
    void* args[] = {Quillan::Interp::WrapHost(*domain, target)};
    domain->InvokeStatic("BindTests.UIScripts", "InvokeClick", args);
    EXPECT_EQ(Seen(), "up@Target|click again@Target");

    // An event holder kept by the script does not keep its listener.
    domain->InvokeStatic("BindTests.UIScripts", "KeepHolder");
    Object::DestroyImmediate(target);
    EXPECT_THROW(domain->InvokeStatic("BindTests.UIScripts", "UseKeptHolder"), Quillan::Interp::ScriptException);
}

}  // namespace
