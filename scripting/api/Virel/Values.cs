using System;
using System.Runtime.InteropServices;

namespace Virel {

[StructLayout(LayoutKind.Sequential)]
public partial struct Vector2 {
    /// <summary>The x component.</summary>
    public float x;
    /// <summary>The y component.</summary>
    public float y;
    /// <summary>The vector as text, "(x, y)" with two decimals.</summary>
    public override string ToString() { return "(" + x.ToString("F2") + ", " + y.ToString("F2") + ")"; }
    /// <summary>Whether o is a Vector2 with exactly the same components (== allows a small distance).</summary>
    public override bool Equals(object o) { return o is Vector2 && ((Vector2)o).x == x && ((Vector2)o).y == y; }
    /// <summary>A hash of the components.</summary>
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2); }
}

[StructLayout(LayoutKind.Sequential)]
public partial struct Vector3 {
    /// <summary>The x component.</summary>
    public float x;
    /// <summary>The y component.</summary>
    public float y;
    /// <summary>The z component.</summary>
    public float z;
    /// <summary>The components as text in brackets (two decimals; five for a quaternion).</summary>
    public override string ToString() {
        return "(" + x.ToString("F2") + ", " + y.ToString("F2") + ", " + z.ToString("F2") + ")";
    }
    /// <summary>Whether o is of this type with exactly the same components (== allows a small difference).</summary>
    public override bool Equals(object o) {
        if (!(o is Vector3)) return false;
        Vector3 v = (Vector3)o;
        return v.x == x && v.y == y && v.z == z;
    }
    /// <summary>A hash of the components.</summary>
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2); }
}

[StructLayout(LayoutKind.Sequential)]
public partial struct Quaternion {
    /// <summary>The x component.</summary>
    public float x;
    /// <summary>The y component.</summary>
    public float y;
    /// <summary>The z component.</summary>
    public float z;
    /// <summary>The w component.</summary>
    public float w;
    /// <summary>The components as text in brackets (two decimals; five for a quaternion).</summary>
    public override string ToString() {
        return "(" + x.ToString("F5") + ", " + y.ToString("F5") + ", " + z.ToString("F5") + ", " + w.ToString("F5") + ")";
    }
    /// <summary>Whether o is of this type with exactly the same components (== allows a small difference).</summary>
    public override bool Equals(object o) {
        if (!(o is Quaternion)) return false;
        Quaternion q = (Quaternion)o;
        return q.x == x && q.y == y && q.z == z && q.w == w;
    }
    /// <summary>A hash of the components.</summary>
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1); }
}

}
