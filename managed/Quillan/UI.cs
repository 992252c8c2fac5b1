// The pointer listener's callback type, the list view's item getter and its
// corner names; the components and the event records are in the binding list.
namespace Quillan.UI {

// A pointer callback: the object that received the event and the event
// record (null for the long press).
public delegate void UIEventHandle<T>(Virel.SceneObject go, T eventData);

// The loop list view's item getter: the item to show at `index`, usually from
// listView.NewListViewItem(prefabName); null shows nothing there.
public delegate LoopListItem OnGetItemByIndex(LoopListView listView, int index);

public enum ItemCornerEnum { LeftBottom = 0, LeftTop = 1, RightTop = 2, RightBottom = 3 }

public partial class LoopListView {
    // A corner of a shown item in the viewport's local coordinates.
    public Virel.Vector3 GetItemCornerPosInViewPort(LoopListItem item, ItemCornerEnum corner) {
        return GetItemCornerPosInViewPort(item, (int)corner);
    }
}

}
