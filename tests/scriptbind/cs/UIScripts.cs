// Script code assigning pointer callbacks, driven by UIBindingTest.cpp.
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

    public static void Attach(SceneObject target) {
        listener = EventTriggerListener.Get(target);
        if (EventTriggerListener.Get(target) != listener) throw new System.Exception("a second listener");
        listener.onClick = Note("wrong");  // replaced below
        listener.onClick = Note("click");
        listener.onDoubleClick = Note("double");
        listener.onPress = Note("press");
        listener.onBeginDrag = Note("beginDrag");
        listener.onDrag = Note("drag");
        listener.onEndDrag = Note("endDrag");
        listener.onDown = Note("down");
        listener.onDown = null;
    }
    public static bool Held() { return listener.IsPointerHeld; }
}

}
