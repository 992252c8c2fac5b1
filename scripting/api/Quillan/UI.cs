// The pointer listener's callback type, the list view's item getter and its
// enumerations; the components and the event records are in the binding list.
namespace Quillan.UI {

// A pointer callback: the object that received the event and the event
// record (null for the long press).
public delegate void UIEventHandle<T>(Virel.SceneObject go, T eventData);

// The loop list view's item getter: the item to show at `index`, usually from
// listView.NewListViewItem(prefabName); null shows nothing there.
public delegate LoopListItem OnGetItemByIndex(LoopListView listView, int index);

public enum ListItemArrangeType { TopToBottom = 0, BottomToTop = 1, LeftToRight = 2, RightToLeft = 3 }
public enum ItemCornerEnum { LeftBottom = 0, LeftTop = 1, RightTop = 2, RightBottom = 3 }

}
