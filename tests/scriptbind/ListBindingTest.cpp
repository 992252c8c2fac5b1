// Script code initialises and drives a real loop list view.
#include <gtest/gtest.h>

#include "engine/ui/ScrollPane.h"
#include "interp/HostObjects.h"
#include "interp/ScriptException.h"
#include "tests/engine_ui/UiWorld.h"
#include "tests/scriptbind/Scripts.h"
#include "ui/LoopListView.h"

namespace {

using namespace virel;
using namespace virel::test;
using Quillan::UI::ItemPrefabConfData;
using Quillan::UI::LoopListView;

// A top-to-bottom list with a 400-unit viewport and 20-unit items.
class ListBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 800);
        canvas = MakeCanvas();
        root = MakeRect("List", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {200, 400}, {100, 100}});
        root->AddComponent<Image>();
        auto viewport = MakeRect("Viewport", &root->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        viewport->AddComponent<RectMask2D>();
        auto content = MakeRect("Content", &viewport->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        auto pane = root->AddComponent<ScrollPane>();
        pane->viewport = std::static_pointer_cast<RectTransform>(RT(viewport).shared_from_this());
        pane->content = std::static_pointer_cast<RectTransform>(RT(content).shared_from_this());
        list = root->AddComponent<LoopListView>();
        auto templ = MakeRect("item", &canvas->transform(), {{0, 0}, {0, 0}, {0.5f, 0.5f}, {}, {}});
        RT(templ).setSizeDelta({200, 20});
        ItemPrefabConfData d;
        d.mItemPrefab = templ;
        list->mItemPrefabDataList.push_back(d);
        domain = scriptbind_test::LoadScripts();
    }
    void TearDown() override { Runtime::Reset(); }

    Quillan::Interp::ScriptObject Call(const char* method, void* arg = nullptr) {
        void* args[] = {arg};
        return arg ? domain->InvokeStatic("BindTests.ListScripts", method, args)
                   : domain->InvokeStatic("BindTests.ListScripts", method);
    }
    Quillan::Interp::ScriptObject CallInt(const char* method, std::int32_t value) { return Call(method, &value); }
    std::string Shown() { return Call("Shown").As<std::string>(); }
    void Frame() { Runtime::StepFor(1.0 / 60); }

    Ref<SceneObject> canvas, root;
    Ref<LoopListView> list;
    std::shared_ptr<Quillan::Interp::Domain> domain;
};

TEST_F(ListBindingTest, InitCountMoveRefreshAndUserData) {
    std::int32_t count = 100;
    void* args[] = {Quillan::Interp::WrapHost(*domain, root), &count};
    domain->InvokeStatic("BindTests.ListScripts", "Init", args);
    Frame();
    EXPECT_TRUE(list->ListViewInited());
    EXPECT_EQ(Call("Total").As<int>(), 100);
    std::string shown = Shown();
    EXPECT_EQ(shown.rfind("0/0/item 0/0 1/10/item 1/1 ", 0), 0u) << shown;
    const int visible = list->ShownItemCount();
    EXPECT_GT(visible, 21);  // 400 units of 20-unit items, and more towards the far edge

    // Jumping towards the end shows the later items.
    CallInt("MoveTo", 90);
    Frame();
    EXPECT_EQ(list->GetShownItemByIndex(list->ShownItemCount() - 1)->ItemIndex(), 99);
    CallInt("SetCount", 50);
    Frame();
    EXPECT_EQ(Call("Total").As<int>(), 50);
    EXPECT_EQ(list->GetShownItemByIndex(list->ShownItemCount() - 1)->ItemIndex(), 49);
    void* label = domain->NewString("again");
    int before = Call("Requests").As<int>();
    Call("Refresh", label);
    EXPECT_EQ(Call("Requests").As<int>(), before + list->ShownItemCount());
    EXPECT_EQ(CallInt("Item", 49).As<std::string>(), "again 49");
    EXPECT_EQ(CallInt("Item", 0).As<std::string>(), "none");

    // A getter that throws shows nothing at that index; the list goes on.
    // The failure waits on the main thread's synchronisation context.
    CallInt("MoveTo", 0);
    Frame();
    auto pending = [&] {
        return domain->InvokeStatic("Quillan.Core.FrameSynchronizationContext", "get_PendingCount").As<int>();
    };
    const int pendingBefore = pending();
    Call("Refresh", domain->NewString("throw"));
    EXPECT_EQ(CallInt("Item", 7).As<std::string>(), "none");
    EXPECT_EQ(CallInt("Item", 6).As<std::string>(), "throw 6");
    EXPECT_EQ(pending(), pendingBefore + 1);
}

TEST_F(ListBindingTest, InitParametersFromScriptTakeEffect) {
    std::int32_t count = 100;
    void* args[] = {Quillan::Interp::WrapHost(*domain, root), &count};
    domain->InvokeStatic("BindTests.ListScripts", "InitTight", args);
    Frame();
    ASSERT_TRUE(list->ListViewInited());
    // Without distances beyond the edges, the 400-unit viewport holds 20 items (or 21 at a boundary).
    EXPECT_GE(list->ShownItemCount(), 20);
    EXPECT_LE(list->ShownItemCount(), 21);
    EXPECT_EQ(Shown().rfind("0/0/item 0/0 ", 0), 0u);
}

}  // namespace
