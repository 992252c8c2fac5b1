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

/// <summary>The direction a loop list lays its items out in.</summary>
public enum ListItemArrangeType {
    /// <summary>A vertical list, item 0 at the top.</summary>
    TopToBottom = 0,
    /// <summary>A vertical list, item 0 at the bottom.</summary>
    BottomToTop = 1,
    /// <summary>A horizontal list, item 0 at the left.</summary>
    LeftToRight = 2,
    /// <summary>A horizontal list, item 0 at the right.</summary>
    RightToLeft = 3,
}
/// <summary>A corner of a list item (GetItemCornerPosInViewPort).</summary>
public enum ItemCornerEnum {
    /// <summary>The lower left corner.</summary>
    LeftBottom = 0,
    /// <summary>The upper left corner.</summary>
    LeftTop = 1,
    /// <summary>The upper right corner.</summary>
    RightTop = 2,
    /// <summary>The lower right corner.</summary>
    RightBottom = 3,
}

}
