// Script code adding pointer listeners, driven by UIBindingTest.cpp.
using System.Collections.Generic;
using Quillan.UI;
using Virel;

namespace BindTests {

public static class UIScripts {
    static readonly List<string> seen = new List<string>();
    static EventTriggerListener listener;

    public static string Seen() { return string.Join("|", seen.ToArray()); }
    public static void Clear() { seen.Clear(); }

    static UIEventHandle<PointerEventData> Note(string what) {
        return (go, e) => seen.Add(what + "@" + go.name + (e == null ? "" : ":" + e.position.x + "," + e.position.y));
    }
    static void OnDown(SceneObject go, PointerEventData e) { seen.Add("down@" + go.name); }

    public static void Attach(SceneObject target) {
        if (EventTriggerListener.Get(null) != null) throw new System.Exception("a listener of nothing");
        listener = EventTriggerListener.Get(target);
        if (EventTriggerListener.Get(target) != listener) throw new System.Exception("a second listener");
        if (EventTriggerListener.DOUBLE_CLICK_TIME != 0.2f || EventTriggerListener.PRESS_TIME != 0.5f)
            throw new System.Exception("other gesture times");
        listener.onClick.AddListener(Note("click"));
        listener.onDoubleClick.AddListener(Note("double"));
        listener.onPress.AddListener(Note("press"));
        listener.onBeginDrag.AddListener(Note("beginDrag"));
        listener.onDrag.AddListener(Note("drag"));
        listener.onEndDrag.AddListener(Note("endDrag"));
        // Removed again with a fresh delegate of the same method.
        listener.onDown.AddListener(OnDown);
        listener.onDown.RemoveListener(OnDown);
        listener.onDown.RemoveListener(null);
    }
    public static bool Held() { return listener.IsPointerHeld; }

    // The other events, and listeners that fail, are removed, or are called by the script.
    public static void AttachTheRest() {
        listener.onClick.RemoveAllListener();
        listener.onDown.AddListener((go, e) => { throw new System.InvalidOperationException("down failed"); });
        listener.onDown.AddListener(OnDown);
        listener.onUp.AddListener(Note("up"));
        listener.onEnter.AddListener(Note("enter"));
        listener.onExit.AddListener(Note("exit"));
        listener.onDrop.AddListener(Note("drop"));
        listener.onScroll.AddListener((go, e) => seen.Add("scroll@" + go.name + ":" + e.scrollDelta.y));
        listener.onSelect.AddListener((go, e) => seen.Add("select@" + go.name + ":" + (e.selectedObject == go)));
        listener.onDeselect.AddListener((go, e) => seen.Add("deselect@" + go.name));
        UIEventHandle<BaseEventData> updated = (go, e) => seen.Add("updateSelect@" + go.name);
        listener.onUpdateSelect.AddListener(updated);
        listener.onUpdateSelect.AddListener(updated);
        listener.onUpdateSelect.RemoveListener(updated);  // one of the two stays
        listener.onMove.AddListener((go, e) => seen.Add("move@" + go.name + ":" + e.moveDir + "," + e.moveVector.x));
    }
    public static void InvokeClick(SceneObject go) {
        listener.onUp.Invoke(go, null);
        listener.onClick.AddListener(Note("click again"));
        listener.onClick.Invoke(go, null);
    }
    static PointerEventHandle kept;
    public static void KeepHolder() { kept = listener.onEnter; }
    // Throws once the listener is gone; the holder did not keep it.
    public static void UseKeptHolder() { kept.AddListener(Note("late")); }
    public static void StopUpdateSelect() { listener.onUpdateSelect.RemoveAllListener(); }
}

}
