// Script code initialises and drives a real loop list view.
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/ui/ScrollPane.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"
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
    // Builds the list under a canvas as List, Viewport and Content, and registers one item
    // template. The list is left uninitialised: the tests do that from the script with Init,
    // InitTight or InitSnapping. Reset comes first so that the scene is built in a clean runtime,
    // and the domain is new for each test, so script state starts fresh too.
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 800);
        canvas = MakeCanvas();
        // 200 by 400 units from (100, 100), so the list covers x 100..300 and y 100..500; the
        // drags that start at (200, 300) begin at its centre.
        root = MakeRect("List", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {200, 400}, {100, 100}});
        root->AddComponent<Image>();
        // Anchors from 0 to 1 with no extra size stretch the viewport over the whole list, which
        // makes it 400 units high.
        auto viewport = MakeRect("Viewport", &root->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        viewport->AddComponent<RectMask2D>();
        auto content = MakeRect("Content", &viewport->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        auto pane = root->AddComponent<ScrollPane>();
        // RT gives a reference, while the pane needs shared ownership, hence shared_from_this and
        // the cast back to the concrete type.
        pane->viewport = std::static_pointer_cast<RectTransform>(RT(viewport).shared_from_this());
        pane->content = std::static_pointer_cast<RectTransform>(RT(content).shared_from_this());
        list = root->AddComponent<LoopListView>();
        auto templ = MakeRect("item", &canvas->transform(), {{0, 0}, {0, 0}, {0.5f, 0.5f}, {}, {}});
        // The height of 20 fixes the positions expected below: without padding, the top of item n
        // lies at -20n, so item 30 is at -600.
        RT(templ).setSizeDelta({200, 20});
        ItemPrefabConfData d;
        d.mItemPrefab = templ;
        list->mItemPrefabDataList.push_back(d);
        domain = scriptbind_test::LoadScripts();
    }
    void TearDown() override { Runtime::Reset(); }

    // A null argument selects the call without parameters, so this helper cannot pass null to a
    // script method.
    Quillan::Interp::ScriptObject Call(const char* method, void* arg = nullptr) {
        void* args[] = {arg};
        return arg ? domain->InvokeStatic("BindTests.ListScripts", method, args)
                   : domain->InvokeStatic("BindTests.ListScripts", method);
    }
    // An integer argument goes in by address, unlike script objects, whose pointer is passed
    // directly; the local lives until the call returns.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the number of items that follow is left open.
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
    // A refresh asks the getter once for each shown item, so the counter grows by exactly the
    // number shown.
    EXPECT_EQ(Call("Requests").As<int>(), before + list->ShownItemCount());
    EXPECT_EQ(CallInt("Item", 49).As<std::string>(), "again 49");
    // The list still stands at its end, so item 0 is not among the shown ones.
    EXPECT_EQ(CallInt("Item", 0).As<std::string>(), "none");

    // A getter that throws shows nothing at that index; the list goes on.
    // The failure waits on the main thread's synchronisation context.
    CallInt("MoveTo", 0);
    Frame();
    auto pending = [&] {
        return domain->InvokeStatic("Quillan.Core.FrameSynchronizationContext", "get_PendingCount").As<int>();
    };
    // Read right before the refresh and again after it with no frame between, because a frame
    // could run the waiting work and change the count.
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
    // Only the first item is compared, since either 20 or 21 items may follow from the bounds
    // above.
    EXPECT_EQ(Shown().rfind("0/0/item 0/0 ", 0), 0u);
}

TEST_F(ListBindingTest, SnapCallbacksQueriesAndDrags) {
    // Snap the centre of an item to the centre of the viewport.
    list->mViewPortSnapPivot = {0.5f, 0.5f};
    list->mItemSnapPivot = {0.5f, 0.5f};
    std::int32_t count = 100;
    void* args[] = {Quillan::Interp::WrapHost(*domain, root), &count};
    domain->InvokeStatic("BindTests.ListScripts", "InitSnapping", args);
    for (int i = 0; i < 3; ++i) Frame();
    auto notes = [&] { return Call("Notes").As<std::string>(); };
    // With the list at the top, the centre of item n lies 20n + 10 down. Items 9 (190) and 10
    // (210) are equally far from the viewport's centre at 200, and the lower index is expected.
    EXPECT_NE(notes().find("nearest 9"), std::string::npos) << notes();

    // A forced target snaps at once: the centre of item 30 (600..620 down)
    // meets the viewport's (200), with the container moved up by 410.
    Call("ClearNotes");
    CallInt("SnapTo", 30);
    // Checked before any frame runs, since the forced snap must move the container within the
    // call.
    EXPECT_NEAR(list->ContainerTrans()->anchoredPosition().y, 410, 0.01);
    EXPECT_NE(notes().find("snapped "), std::string::npos) << notes();
    Frame();
    EXPECT_EQ(Call("Nearest").As<int>(), 30);
    EXPECT_NE(notes().find("nearest 30"), std::string::npos) << notes();
    Call("StopSnapping");

    // The shown counts and the list position are taken from the list itself, as they depend on how
    // far items are kept beyond the edges. The rest is fixed: item 30 spans -600 to -620, and with
    // the container at 410 its top lies at -600 + 410 = -190.
    EXPECT_EQ(CallInt("Queries", 30).As<std::string>(),
              "400/400/True/" + std::to_string(list->ShownItemCount()) + "/" + std::to_string(list->ShownItemCount()) +
                  "/" + std::to_string(list->GetIndexInShownItemList(list->GetShownItemByItemIndex(30))) +
                  "/20,20/-600/-620/-190/410/True");
    EXPECT_THROW(Call("OutOfRange"), Quillan::Interp::ScriptException);
    EXPECT_THROW(Call("BadCorner"), Quillan::Interp::ScriptException);
    EXPECT_EQ(Call("Arrangement").As<std::string>(), "TopToBottom");

    // A size change the script reports moves the items after it.
    EXPECT_EQ(CallInt("TopOf", 31).As<float>(), -620);
    // Resizing the rect is only half of the change; the list is told of it by SizeChanged below.
    RT(list->GetShownItemByItemIndex(30)->sceneObjectRef()).setSizeDelta({200, 50});
    CallInt("SizeChanged", 30);
    // Item 30 grew from 20 to 50 units, so the next top moves from -620 to -600 - 50 = -650.
    EXPECT_EQ(CallInt("TopOf", 31).As<float>(), -650);
    // A template change rebuilds its items with the new padding.
    CallInt("PadTemplate", 5);
    Frame();
    EXPECT_EQ(CallInt("PaddingOf", 31).As<float>(), 5);

    // Drags on the list and drags forwarded from another object.
    Call("ClearNotes");
    auto& es = EventSystem::current();
    const double t = Runtime::clock().Now();
    // Input times are absolute on the runtime clock, so they are offset from t; running to t + 0.3
    // leaves room for the drag to finish.
    es.InjectDrag({200, 300}, {200, 360}, t + 0.01, 0.1, 4);
    RunUntil(t + 0.3, 0.01);
    EXPECT_EQ(notes().rfind("begin|dragging|", 0), 0u) << notes();
    // Both end listeners must run, in this order.
    EXPECT_NE(notes().find("|end|end too"), std::string::npos) << notes();
    Call("ClearNotes");
    // The handle covers 500..600 in both directions, clear of the list, so a drag on it can reach
    // the list only by being forwarded.
    auto handle = MakeRect("Handle", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {500, 500}});
    handle->AddComponent<Image>();
    void* handleArgs[] = {Quillan::Interp::WrapHost(*domain, handle)};
    domain->InvokeStatic("BindTests.ListScripts", "ForwardDrags", handleArgs);
    const double t2 = Runtime::clock().Now();
    es.InjectDrag({550, 530}, {550, 590}, t2 + 0.01, 0.1, 4);
    RunUntil(t2 + 0.3, 0.01);
    // The handle's own note comes first, followed by the same sequence as a direct drag.
    EXPECT_EQ(notes().rfind("forward|begin|dragging|", 0), 0u) << notes();
    EXPECT_NE(notes().find("|end|end too"), std::string::npos) << notes();
}

TEST_F(ListBindingTest, AFailingListCallbackIsReportedAndTheDragGoesOn) {
    std::int32_t count = 100;
    void* args[] = {Quillan::Interp::WrapHost(*domain, root), &count};
    domain->InvokeStatic("BindTests.ListScripts", "InitSnapping", args);
    Call("FailOnBeginDrag");
    Frame();
    // Capturing starts after initialisation, so that only messages from the drag are examined.
    virel::LogCapture log;
    const double t = Runtime::clock().Now();
    EventSystem::current().InjectDrag({200, 300}, {200, 360}, t + 0.01, 0.1, 4);
    RunUntil(t + 0.3, 0.01);
    EXPECT_TRUE(log.Contains("InvalidOperationException: begin failed"));
    const std::string notes = Call("Notes").As<std::string>();
    // The later callbacks are searched for anywhere in the notes, because the throwing begin
    // callback makes the start of the text unsuitable for a prefix test.
    EXPECT_NE(notes.find("dragging"), std::string::npos) << notes;
    EXPECT_NE(notes.find("end too"), std::string::npos) << notes;
}

}  // namespace
