// The pointer listener's callback type; the listener and the event record are
// in the binding list.
namespace Quillan.UI {

// A pointer callback: the object that received the event and the event
// record (null for the long press).
public delegate void UIEventHandle<T>(Virel.SceneObject go, T eventData);

}
