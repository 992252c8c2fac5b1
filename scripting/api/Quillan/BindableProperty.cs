using System;

namespace Quillan.Core {

/// <summary>
/// An observable value: setting a different value calls OnChange with it.
/// </summary>
public class BindableProperty<T> {
    /// <summary>The change callback: the new value.</summary>
    public delegate void onChange(T val);

    /// <summary>
    /// Called after each change with the new value; callbacks combine with +=.
    /// </summary>
    public onChange OnChange;
    T _value;

    /// <summary>A property holding T's default value.</summary>
    public BindableProperty() {}
    /// <summary>A property holding `val` (OnChange is not called).</summary>
    public BindableProperty(T val) { _value = val; }

    /// <summary>The value; setting a different one (by object.Equals) calls OnChange with it after the change, setting an equal one does nothing.</summary>
    public T Value {
        get { return _value; }
        set {
            // The runtime's general equality: both null, or the old value's Equals
            // (a NaN equals a NaN).
            if (object.Equals(_value, value)) return;
            onChange callback = OnChange;
            _value = value;
            if (callback != null) callback(value);
        }
    }

    /// <summary>
    /// Back to the type's default without calling OnChange.
    /// </summary>
    public void Clear() { _value = default(T); }

    /// <summary>The value; T's default for a null property.</summary>
    public static implicit operator T(BindableProperty<T> p) { return p == null ? default(T) : p._value; }
    /// <summary>The value as text; "null" for a null value.</summary>
    public override string ToString() { return _value == null ? "null" : _value.ToString(); }
}
}
