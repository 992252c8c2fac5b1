using System;
using System.Globalization;

namespace Quillan.Protected {

/// <summary>
/// Values that behave like the plain types and keep a salted check of their
/// in-memory form; a value changed behind their back is reported through
/// ProtectedValues.onTampered, the one shared handler.
/// </summary>
public static class ProtectedValues {
    static int seed = Environment.TickCount;
    /// <summary>Called, on the thread that read it, each time a protected value is found changed behind its check (null: only counted).</summary>
    public static Action onTampered;
    /// <summary>How many times a changed value has been found since the start.</summary>
    public static int Detections;
    internal static int NextSalt() { unchecked { seed = seed * 1103515245 + 12345; return seed | 1; } }
    internal static int Check(int hash, int salt) { unchecked { return (hash * 16777619) ^ salt; } }
    internal static void Detected() {
        Detections++;
        if (onTampered != null) onTampered();
    }
    internal static char ParseChar(string text) {
        if (text == null || text.Length != 1) throw new FormatException("a character text must be one character long");
        return text[0];
    }
}

/// <summary>An int kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedInt : IEquatable<ProtectedInt> {
    int _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedInt(int value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedInt(string text) : this(int.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public int Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(int value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator int(ProtectedInt p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedInt(int v) { return new ProtectedInt(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedInt o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedInt && Equals((ProtectedInt)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { int v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { int v = Value; return v.ToString(); }
}

/// <summary>A uint kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedUInt : IEquatable<ProtectedUInt> {
    uint _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedUInt(uint value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedUInt(string text) : this(uint.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public uint Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(uint value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator uint(ProtectedUInt p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedUInt(uint v) { return new ProtectedUInt(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedUInt o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedUInt && Equals((ProtectedUInt)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { uint v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { uint v = Value; return v.ToString(); }
}

/// <summary>A long kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedLong : IEquatable<ProtectedLong> {
    long _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedLong(long value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedLong(string text) : this(long.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public long Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(long value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator long(ProtectedLong p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedLong(long v) { return new ProtectedLong(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedLong o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedLong && Equals((ProtectedLong)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { long v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { long v = Value; return v.ToString(); }
}

/// <summary>A ulong kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedULong : IEquatable<ProtectedULong> {
    ulong _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedULong(ulong value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedULong(string text) : this(ulong.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public ulong Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(ulong value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator ulong(ProtectedULong p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedULong(ulong v) { return new ProtectedULong(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedULong o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedULong && Equals((ProtectedULong)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { ulong v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { ulong v = Value; return v.ToString(); }
}

/// <summary>A short kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedShort : IEquatable<ProtectedShort> {
    short _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedShort(short value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedShort(string text) : this(short.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public short Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(short value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator short(ProtectedShort p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedShort(short v) { return new ProtectedShort(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedShort o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedShort && Equals((ProtectedShort)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { short v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { short v = Value; return v.ToString(); }
}

/// <summary>A ushort kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedUShort : IEquatable<ProtectedUShort> {
    ushort _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedUShort(ushort value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedUShort(string text) : this(ushort.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public ushort Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(ushort value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator ushort(ProtectedUShort p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedUShort(ushort v) { return new ProtectedUShort(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedUShort o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedUShort && Equals((ProtectedUShort)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { ushort v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { ushort v = Value; return v.ToString(); }
}

/// <summary>A byte kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedByte : IEquatable<ProtectedByte> {
    byte _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedByte(byte value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedByte(string text) : this(byte.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public byte Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(byte value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator byte(ProtectedByte p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedByte(byte v) { return new ProtectedByte(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedByte o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedByte && Equals((ProtectedByte)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { byte v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { byte v = Value; return v.ToString(); }
}

/// <summary>A sbyte kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedSByte : IEquatable<ProtectedSByte> {
    sbyte _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedSByte(sbyte value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedSByte(string text) : this(sbyte.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public sbyte Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(sbyte value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator sbyte(ProtectedSByte p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedSByte(sbyte v) { return new ProtectedSByte(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedSByte o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedSByte && Equals((ProtectedSByte)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { sbyte v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { sbyte v = Value; return v.ToString(); }
}

/// <summary>A float kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedFloat : IEquatable<ProtectedFloat> {
    float _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedFloat(float value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedFloat(string text) : this(float.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public float Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(float value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator float(ProtectedFloat p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedFloat(float v) { return new ProtectedFloat(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedFloat o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedFloat && Equals((ProtectedFloat)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { float v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { float v = Value; return v.ToString(); }
}

/// <summary>A double kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedDouble : IEquatable<ProtectedDouble> {
    double _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedDouble(double value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedDouble(string text) : this(double.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public double Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(double value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator double(ProtectedDouble p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedDouble(double v) { return new ProtectedDouble(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedDouble o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedDouble && Equals((ProtectedDouble)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { double v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { double v = Value; return v.ToString(); }
}

/// <summary>A decimal kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedDecimal : IEquatable<ProtectedDecimal> {
    decimal _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedDecimal(decimal value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedDecimal(string text) : this(decimal.Parse(text, CultureInfo.CurrentCulture)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public decimal Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(decimal value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator decimal(ProtectedDecimal p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedDecimal(decimal v) { return new ProtectedDecimal(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedDecimal o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedDecimal && Equals((ProtectedDecimal)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { decimal v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { decimal v = Value; return v.ToString(); }
}

/// <summary>A char kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedChar : IEquatable<ProtectedChar> {
    char _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedChar(char value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedChar(string text) : this(ProtectedValues.ParseChar(text)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public char Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(char value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator char(ProtectedChar p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedChar(char v) { return new ProtectedChar(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedChar o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedChar && Equals((ProtectedChar)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { char v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { char v = Value; return v.ToString(); }
}

/// <summary>A bool kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedBool : IEquatable<ProtectedBool> {
    bool _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedBool(bool value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check(_value.GetHashCode(), _salt);
    }
    /// <summary>A protected value parsed from text (numbers in the current culture); bad text raises FormatException.</summary>
    public ProtectedBool(string text) : this(bool.Parse(text)) {}
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public bool Value {
        get {
            if (_salt != 0 && ProtectedValues.Check(_value.GetHashCode(), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(bool value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator bool(ProtectedBool p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedBool(bool v) { return new ProtectedBool(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedBool o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedBool && Equals((ProtectedBool)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { bool v = Value; return v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { bool v = Value; return v.ToString(); }
}

/// <summary>A string kept with a salted check of its stored form, used like the plain type (conversions both ways); a stored value changed from outside is reported through ProtectedValues.onTampered.</summary>
[Serializable]
public struct ProtectedString : IEquatable<ProtectedString> {
    string _value;
    int _salt, _check;
    /// <summary>A protected value holding `value`, with a fresh salt.</summary>
    public ProtectedString(string value) {
        _value = value;
        _salt = ProtectedValues.NextSalt();
        _check = 0;
        _check = ProtectedValues.Check((_value == null ? 0 : _value.GetHashCode()), _salt);
    }
    /// <summary>The value; one changed behind its check is reported (ProtectedValues.onTampered) and still returned.</summary>
    public string Value {
        get {
            if (_salt != 0 && ProtectedValues.Check((_value == null ? 0 : _value.GetHashCode()), _salt) != _check) ProtectedValues.Detected();
            return _value;
        }
    }
    /// <summary>
    /// Changes the stored value without updating its check (for tests of the detection).
    /// </summary>
    public void Tamper(string value) { _value = value; }
    /// <summary>The plain value (checked as Value is).</summary>
    public static implicit operator string(ProtectedString p) { return p.Value; }
    /// <summary>A protected value holding `v`.</summary>
    public static implicit operator ProtectedString(string v) { return new ProtectedString(v); }
    /// <summary>Whether both hold the same value.</summary>
    public bool Equals(ProtectedString o) { return Equals(Value, o.Value); }
    /// <summary>Whether o is the same protected type holding the same value.</summary>
    public override bool Equals(object o) { return o is ProtectedString && Equals((ProtectedString)o); }
    /// <summary>The value's hash code.</summary>
    public override int GetHashCode() { string v = Value; return v == null ? 0 : v.GetHashCode(); }
    /// <summary>The value as text ("" for a null text).</summary>
    public override string ToString() { string v = Value; return v ?? ""; }
}
}
