using System;
using System.Collections.Generic;

namespace Virel {

/// <summary>
/// A control's event as script code holds it: button.onClick.AddListener(...).
/// Listeners run on the main thread in the engine's dispatch; a script
/// exception in one is reported at the next frame and the others still run.
/// </summary>
public class UIEventBase {
    readonly Object control;
    readonly int eventId;
    readonly List<KeyValuePair<Delegate, int>> added = new List<KeyValuePair<Delegate, int>>();

    internal UIEventBase(Object control, int eventId) { this.control = control; this.eventId = eventId; }

    protected void Add(Delegate callback) {
        if (callback == null) throw new ArgumentNullException("callback");
        added.Add(new KeyValuePair<Delegate, int>(callback, UIEvents.AddListener(control, eventId, callback)));
    }

    // Removes the most recently added listener equal to `callback` (same target and method).
    protected void Remove(Delegate callback) {
        for (int i = added.Count - 1; i >= 0; --i)
            if (added[i].Key.Equals(callback)) {
                UIEvents.RemoveListener(control, eventId, added[i].Value);
                added.RemoveAt(i);
                return;
            }
    }

    /// <summary>
    /// Removes every listener added through this event object's control.
    /// </summary>
    public void RemoveAllListeners() {
        foreach (var a in added) UIEvents.RemoveListener(control, eventId, a.Value);
        added.Clear();
    }
}

/// <summary>A control event without an argument (a button's click).</summary>
public sealed class UIEvent : UIEventBase {
    internal UIEvent(Object control, int eventId) : base(control, eventId) {}
    /// <summary>Adds a listener, called on the main thread at each event; null raises ArgumentNullException.</summary>
    public void AddListener(EventCallback callback) { Add(callback); }
    /// <summary>Removes the most recently added listener equal to `callback` (same target and method).</summary>
    public void RemoveListener(EventCallback callback) { Remove(callback); }
}

/// <summary>A control event with the new value (a slider's, a scroll bar's or a scroll pane's).</summary>
public sealed class UIEvent<T> : UIEventBase {
    internal UIEvent(Object control, int eventId) : base(control, eventId) {}
    /// <summary>Adds a listener, called on the main thread with the new value; null raises ArgumentNullException.</summary>
    public void AddListener(EventCallback<T> callback) { Add(callback); }
    /// <summary>Removes the most recently added listener equal to `callback` (same target and method).</summary>
    public void RemoveListener(EventCallback<T> callback) { Remove(callback); }
}

public sealed partial class Button {
    UIEvent _onClick;
    /// <summary>Runs its listeners when the button is clicked (by the player or Click()).</summary>
    public UIEvent onClick { get { return _onClick ?? (_onClick = new UIEvent(this, 0)); } }
}

public sealed partial class Slider {
    UIEvent<float> _onValueChanged;
    /// <summary>Runs its listeners with the new value whenever the value changes (not for SetValueWithoutNotify).</summary>
    public UIEvent<float> onValueChanged { get { return _onValueChanged ?? (_onValueChanged = new UIEvent<float>(this, 1)); } }
}

public sealed partial class Scrollbar {
    UIEvent<float> _onValueChanged;
    /// <summary>Runs its listeners with the new position whenever it changes (not for SetValueWithoutNotify).</summary>
    public UIEvent<float> onValueChanged { get { return _onValueChanged ?? (_onValueChanged = new UIEvent<float>(this, 2)); } }
}

public sealed partial class ScrollPane {
    UIEvent<Vector2> _onValueChanged;
    /// <summary>Runs its listeners with the new normalizedPosition whenever the content scrolls.</summary>
    public UIEvent<Vector2> onValueChanged { get { return _onValueChanged ?? (_onValueChanged = new UIEvent<Vector2>(this, 3)); } }
}
}
