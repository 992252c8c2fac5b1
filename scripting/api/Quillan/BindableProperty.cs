using System;

namespace Quillan.Core {

/// <summary>
/// An observable value: setting a different value calls OnChange with it.
/// </summary>
public class BindableProperty<T> {
    public delegate void onChange(T val);

    /// <summary>
    /// Called after each change with the new value; callbacks combine with +=.
    /// </summary>
    public onChange OnChange;
    T _value;

    public BindableProperty() {}
    public BindableProperty(T val) { _value = val; }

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

    public static implicit operator T(BindableProperty<T> p) { return p == null ? default(T) : p._value; }
    public override string ToString() { return _value == null ? "null" : _value.ToString(); }
}
}
