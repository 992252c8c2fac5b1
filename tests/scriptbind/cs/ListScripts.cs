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
}

}
