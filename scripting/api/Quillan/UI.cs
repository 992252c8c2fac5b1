// The pointer listener's callback type, the list view's item getter and its
// enumerations; the components and the event records are in the binding list.
namespace Quillan.UI {

/// <summary>
/// A pointer callback: the object that received the event and the event
/// record (null for the long press).
/// </summary>
public delegate void UIEventHandle<T>(Virel.SceneObject go, T eventData);

/// <summary>
/// The loop list view's item getter: the item to show at `index`, usually from
/// listView.NewListViewItem(prefabName); null shows nothing there.
/// </summary>
public delegate LoopListItem OnGetItemByIndex(LoopListView listView, int index);

public enum ListItemArrangeType { TopToBottom = 0, BottomToTop = 1, LeftToRight = 2, RightToLeft = 3 }
public enum ItemCornerEnum { LeftBottom = 0, LeftTop = 1, RightTop = 2, RightBottom = 3 }

}
