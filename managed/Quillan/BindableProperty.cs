using System;
using System.Collections.Generic;

namespace Quillan.Core {

// An observable value: setting a different value raises onChange with it.
public class BindableProperty<T> {
    T _value;
    public Action<T> onChange;

    public BindableProperty() {}
    public BindableProperty(T value) { _value = value; }

    public T Value {
        get { return _value; }
        set {
            if (EqualityComparer<T>.Default.Equals(_value, value)) return;
            _value = value;
            if (onChange != null) onChange(value);
        }
    }

    public static implicit operator T(BindableProperty<T> p) { return p == null ? default(T) : p._value; }
    public override string ToString() { return _value == null ? "" : _value.ToString(); }
}
}
