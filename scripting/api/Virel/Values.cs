using System;
using System.Runtime.InteropServices;

namespace Virel {

[StructLayout(LayoutKind.Sequential)]
public partial struct Vector2 {
    public float x, y;
    public override string ToString() { return "(" + x.ToString("F2") + ", " + y.ToString("F2") + ")"; }
    public override bool Equals(object o) { return o is Vector2 && ((Vector2)o).x == x && ((Vector2)o).y == y; }
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2); }
}

[StructLayout(LayoutKind.Sequential)]
public partial struct Vector3 {
    public float x, y, z;
    public override string ToString() {
        return "(" + x.ToString("F2") + ", " + y.ToString("F2") + ", " + z.ToString("F2") + ")";
    }
    public override bool Equals(object o) {
        if (!(o is Vector3)) return false;
        Vector3 v = (Vector3)o;
        return v.x == x && v.y == y && v.z == z;
    }
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2); }
}

[StructLayout(LayoutKind.Sequential)]
public partial struct Quaternion {
    public float x, y, z, w;
    public override string ToString() {
        return "(" + x.ToString("F5") + ", " + y.ToString("F5") + ", " + z.ToString("F5") + ", " + w.ToString("F5") + ")";
    }
    public override bool Equals(object o) {
        if (!(o is Quaternion)) return false;
        Quaternion q = (Quaternion)o;
        return q.x == x && q.y == y && q.z == z && q.w == w;
    }
    public override int GetHashCode() { return x.GetHashCode() ^ (y.GetHashCode() << 2) ^ (z.GetHashCode() >> 2) ^ (w.GetHashCode() >> 1); }
}

}
