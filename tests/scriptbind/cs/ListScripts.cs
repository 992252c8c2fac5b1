// Script code driving a loop list view, from ListBindingTest.cpp.
using System.Collections.Generic;
using Quillan.UI;
using Virel;

namespace BindTests {

public static class ListScripts {
    static LoopListView list;
    static int requests;
    static string label = "item";

    public static int Requests() { return requests; }

    public static void Init(SceneObject root, int count) { InitWith(root, count, null); }

    // Creates no items beyond the viewport's edges.
    public static void InitTight(SceneObject root, int count) {
        LoopListViewInitParam p = LoopListViewInitParam.CopyDefaultInitParam();
        if (p.mDistanceForNew0 != 200) throw new System.Exception("not the default parameters");
        if (new LoopListViewInitParam().mSnapFinishThreshold != 0.01f) throw new System.Exception("a constructor without the defaults");
        p.mDistanceForNew0 = 0;
        p.mDistanceForNew1 = 0;
        p.mDistanceForRecycle0 = 0;
        p.mDistanceForRecycle1 = 0;
        if (p.mDistanceForNew1 != 0) throw new System.Exception("a parameter did not keep its value");
        InitWith(root, count, p);
    }

    static void InitWith(SceneObject root, int count, LoopListViewInitParam param) {
        if (LoopListView.Get(SceneObject.Create("Empty")) != null) throw new System.Exception("a list on an empty object");
        list = LoopListView.Get(root);
        OnGetItemByIndex getter = (lv, index) => {
            ++requests;
            if (lv != list) throw new System.Exception("another list view");
            if (index == 7 && label == "throw") throw new System.InvalidOperationException("no item 7");
            LoopListItem item = lv.NewListViewItem("item");
            item.UserIntData1 = index * 10;
            item.UserStringData1 = label + " " + index;
            item.UserObjectData = new int[] {index};
            return item;
        };
        if (param == null) list.InitListView(count, getter);
        else list.InitListView(count, getter, param);
    }

    // "itemIndex/userInt/userString/userObject" of every shown item.
    public static string Shown() {
        var parts = new List<string>();
        for (int i = 0; i < list.ShownItemCount; ++i) {
            LoopListItem it = list.GetShownItemByIndex(i);
            if (it.ParentListView != list) throw new System.Exception("an item of another list");
            parts.Add(it.ItemIndex + "/" + it.UserIntData1 + "/" + it.UserStringData1 + "/" + ((int[])it.UserObjectData)[0]);
        }
        return string.Join(" ", parts.ToArray());
    }
    public static string Item(int itemIndex) {
        LoopListItem it = list.GetShownItemByItemIndex(itemIndex);
        return it == null ? "none" : it.UserStringData1;
    }
    public static int Total() { return list.ItemTotalCount; }
    public static void SetCount(int n) { list.SetListItemCount(n, false); }
    public static void MoveTo(int index) { list.MovePanelToItemIndex(index, 0); }
    public static void Refresh(string newLabel) { label = newLabel; list.RefreshAllShownItem(); }

    // Snapping, the list's callbacks, queries and drags, driven by
    // ListBindingTest.SnapCallbacksQueriesAndDrags.
    static readonly List<string> notes = new List<string>();
    public static string Notes() { return string.Join("|", notes.ToArray()); }
    public static void ClearNotes() { notes.Clear(); }

    public static void InitSnapping(SceneObject root, int count) {
        InitWith(root, count, null);
        if (list.ItemSnapEnable) throw new System.Exception("snapping before it was enabled");
        list.ItemSnapEnable = true;
        list.mOnSnapItemFinished = (lv, item) => notes.Add("snapped " + item.ItemIndex + (lv == list ? "" : " (another list)"));
        list.mOnSnapNearestChanged = (lv, item) => notes.Add("nearest " + item.ItemIndex);
        System.Action begin = () => notes.Add("begin");
        list.mOnBeginDragAction = begin;
        if (list.mOnBeginDragAction != begin) throw new System.Exception("the callback is not the one set");
        list.mOnDragingAction = () => { if (list.IsDraging) notes.Add("dragging"); };
        list.mOnEndDragAction = () => notes.Add("end");
        list.mOnEndDragAction += () => notes.Add("end too");
    }
    public static void SnapTo(int itemIndex) {
        list.SetSnapTargetItemIndex(itemIndex);
        list.FinishSnapImmediately();
    }
    public static int Nearest() { return list.CurSnapNearestItemIndex; }
    public static void StopSnapping() {
        list.ClearSnapData();
        list.ItemSnapEnable = false;
        list.mOnSnapItemFinished = null;
        if (list.mOnSnapItemFinished != null) throw new System.Exception("the callback was not cleared");
    }

    // "viewport/vertical/shown/each/index of the item/its size/top/bottom/left-top corner y/container y".
    public static string Queries(int itemIndex) {
        LoopListItem five = list.GetShownItemByItemIndex(itemIndex);
        int each = 0;
        list.DoActionForEachShownItem((item, param) => { if (param == (object)list) ++each; }, list);
        return list.ViewPortSize + "/" + list.ViewPortHeight + "/" + list.IsVertList + "/" + list.ShownItemCount + "/" + each +
               "/" + list.GetIndexInShownItemList(five) + "/" + five.ItemSize + "," + five.ItemSizeWithPadding + "/" +
               five.TopY + "/" + five.BottomY + "/" + list.GetItemCornerPosInViewPort(five, ItemCornerEnum.LeftTop).y +
               "/" + list.ContainerTrans.localPosition.y + "/" + (list.GetShownItemByIndexWithoutCheck(0) == list.GetShownItemByIndex(0));
    }
    public static void OutOfRange() { list.GetShownItemByIndexWithoutCheck(list.ShownItemCount); }
    public static void BadCorner() { list.GetItemCornerPosInViewPort(list.GetShownItemByIndex(0), (ItemCornerEnum)7); }
    public static string Arrangement() { return list.ArrangeType.ToString(); }
    public static float TopOf(int itemIndex) { return list.GetShownItemByItemIndex(itemIndex).TopY; }
    public static float PaddingOf(int itemIndex) { return list.GetShownItemByItemIndex(itemIndex).Padding; }
    public static void SizeChanged(int itemIndex) { list.OnItemSizeChanged(itemIndex); }
    public static void PadTemplate(int padding) {
        ItemPrefabConfData data = list.GetItemPrefabConfData("item");
        if (list.GetItemPrefabConfData("none") != null) throw new System.Exception("a template that is not configured");
        data.mPadding = padding;
        list.OnItemPrefabChanged("item");
    }

    public static void FailOnBeginDrag() {
        list.mOnBeginDragAction = () => { throw new System.InvalidOperationException("begin failed"); };
    }

    // Drags on another object reach the list through its listener.
    public static void ForwardDrags(SceneObject handle) {
        EventTriggerListener l = EventTriggerListener.Get(handle);
        l.onBeginDrag.AddListener((go, e) => { notes.Add("forward"); list.OnBeginDrag(e); });
        l.onDrag.AddListener((go, e) => list.OnDrag(e));
        l.onEndDrag.AddListener((go, e) => list.OnEndDrag(e));
    }
}

}
