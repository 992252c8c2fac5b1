using System;
using System.Runtime.InteropServices;

namespace Virel {

/// <summary>
/// A colour with float components 0..1.
/// </summary>
[StructLayout(LayoutKind.Sequential)]
public partial struct Color {
    /// <summary>Red, from 0 to 1.</summary>
    public float r;
    /// <summary>Green, from 0 to 1.</summary>
    public float g;
    /// <summary>Blue, from 0 to 1.</summary>
    public float b;
    /// <summary>Alpha (opacity), from 0 (transparent) to 1 (opaque).</summary>
    public float a;
    /// <summary>A colour of those components (0 to 1).</summary>
    public Color(float r, float g, float b, float a) { this.r = r; this.g = g; this.b = b; this.a = a; }
    /// <summary>An opaque colour (alpha 1).</summary>
    public Color(float r, float g, float b) : this(r, g, b, 1f) {}

    /// <summary>Opaque white (1, 1, 1, 1).</summary>
    public static Color white { get { return new Color(1, 1, 1, 1); } }
    /// <summary>Opaque black (0, 0, 0, 1).</summary>
    public static Color black { get { return new Color(0, 0, 0, 1); } }
    /// <summary>Opaque red (1, 0, 0, 1).</summary>
    public static Color red { get { return new Color(1, 0, 0, 1); } }
    /// <summary>Opaque green (0, 1, 0, 1).</summary>
    public static Color green { get { return new Color(0, 1, 0, 1); } }
    /// <summary>Opaque blue (0, 0, 1, 1).</summary>
    public static Color blue { get { return new Color(0, 0, 1, 1); } }
    /// <summary>Opaque yellow (1, 0.92, 0.016, 1).</summary>
    public static Color yellow { get { return new Color(1, 0.92156863f, 0.015686275f, 1); } }
    /// <summary>Opaque middle grey (0.5, 0.5, 0.5, 1).</summary>
    public static Color gray { get { return new Color(0.5f, 0.5f, 0.5f, 1); } }
    /// <summary>Fully transparent black (0, 0, 0, 0).</summary>
    public static Color clear { get { return new Color(0, 0, 0, 0); } }

    /// <summary>The colour between x (t 0) and y (t 1), t clamped to 0..1.</summary>
    public static Color Lerp(Color x, Color y, float t) {
        t = Mathf.Clamp01(t);
        return new Color(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t);
    }
    /// <summary>The sum, component by component.</summary>
    public static Color operator +(Color x, Color y) { return new Color(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
    /// <summary>The difference, component by component.</summary>
    public static Color operator -(Color x, Color y) { return new Color(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
    /// <summary>The product, component by component (tinting).</summary>
    public static Color operator *(Color x, Color y) { return new Color(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
    /// <summary>Every component, alpha included, multiplied by d.</summary>
    public static Color operator *(Color x, float d) { return new Color(x.r * d, x.g * d, x.b * d, x.a * d); }
    /// <summary>Whether all four components are exactly equal.</summary>
    public static bool operator ==(Color x, Color y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
    /// <summary>Whether any component differs.</summary>
    public static bool operator !=(Color x, Color y) { return !(x == y); }
    /// <summary>Whether o is a Color with exactly the same components.</summary>
    public override bool Equals(object o) { return o is Color && (Color)o == this; }
    /// <summary>A hash of the four components.</summary>
    public override int GetHashCode() { return r.GetHashCode() ^ (g.GetHashCode() << 2) ^ (b.GetHashCode() >> 2) ^ (a.GetHashCode() >> 1); }
    /// <summary>The colour as text: "RGBA(r, g, b, a)" with three decimals.</summary>
    public override string ToString() {
        return "RGBA(" + r.ToString("F3") + ", " + g.ToString("F3") + ", " + b.ToString("F3") + ", " + a.ToString("F3") + ")";
    }
}

/// <summary>
/// Scalar helpers in float.
/// </summary>
public static class Mathf {
    /// <summary>The ratio of a circle's circumference to its diameter.</summary>
    public const float PI = (float)Math.PI;
    /// <summary>Multiply degrees by this for radians.</summary>
    public const float Deg2Rad = PI / 180f;
    /// <summary>Multiply radians by this for degrees.</summary>
    public const float Rad2Deg = 180f / PI;
    /// <summary>The smallest float above 0.</summary>
    public const float Epsilon = 1.401298E-45f;
    /// <summary>The absolute value.</summary>
    public static float Abs(float f) { return Math.Abs(f); }
    /// <summary>The absolute value.</summary>
    public static int Abs(int i) { return Math.Abs(i); }
    /// <summary>The smaller of the two.</summary>
    public static float Min(float a, float b) { return a < b ? a : b; }
    /// <summary>The larger of the two.</summary>
    public static float Max(float a, float b) { return a > b ? a : b; }
    /// <summary>The smaller of the two.</summary>
    public static int Min(int a, int b) { return a < b ? a : b; }
    /// <summary>The larger of the two.</summary>
    public static int Max(int a, int b) { return a > b ? a : b; }
    /// <summary>1 for f of 0 or more, -1 below.</summary>
    public static float Sign(float f) { return f >= 0f ? 1f : -1f; }
    /// <summary>The square root (NaN below 0).</summary>
    public static float Sqrt(float f) { return (float)Math.Sqrt(f); }
    /// <summary>f raised to the power p.</summary>
    public static float Pow(float f, float p) { return (float)Math.Pow(f, p); }
    /// <summary>The sine of an angle in radians.</summary>
    public static float Sin(float f) { return (float)Math.Sin(f); }
    /// <summary>The cosine of an angle in radians.</summary>
    public static float Cos(float f) { return (float)Math.Cos(f); }
    /// <summary>The tangent of an angle in radians.</summary>
    public static float Tan(float f) { return (float)Math.Tan(f); }
    /// <summary>The angle in radians of the point (x, y) from the x axis, -PI to PI.</summary>
    public static float Atan2(float y, float x) { return (float)Math.Atan2(y, x); }
    /// <summary>The largest whole number not above f.</summary>
    public static float Floor(float f) { return (float)Math.Floor(f); }
    /// <summary>The smallest whole number not below f.</summary>
    public static float Ceil(float f) { return (float)Math.Ceiling(f); }
    /// <summary>f rounded to the nearest whole number (halves to the even one).</summary>
    public static float Round(float f) { return (float)Math.Round(f); }
    /// <summary>Floor(f) as an int.</summary>
    public static int FloorToInt(float f) { return (int)Math.Floor(f); }
    /// <summary>Ceil(f) as an int.</summary>
    public static int CeilToInt(float f) { return (int)Math.Ceiling(f); }
    /// <summary>Round(f) as an int (halves to the even one).</summary>
    public static int RoundToInt(float f) { return (int)Math.Round(f); }
    /// <summary>v kept between min and max.</summary>
    public static float Clamp(float v, float min, float max) { return v < min ? min : v > max ? max : v; }
    /// <summary>v kept between min and max.</summary>
    public static int Clamp(int v, int min, int max) { return v < min ? min : v > max ? max : v; }
    /// <summary>v kept between 0 and 1.</summary>
    public static float Clamp01(float v) { return Clamp(v, 0f, 1f); }
    /// <summary>The value between a (t 0) and b (t 1), t clamped to 0..1.</summary>
    public static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
    /// <summary>a + (b - a) * t, t not clamped.</summary>
    public static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
    /// <summary>Where v lies between a (0) and b (1), clamped to 0..1; 0 when a equals b.</summary>
    public static float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0f; }
    /// <summary>current moved towards target by at most maxDelta, never past it.</summary>
    public static float MoveTowards(float current, float target, float maxDelta) {
        return Abs(target - current) <= maxDelta ? target : current + Sign(target - current) * maxDelta;
    }
    /// <summary>t wrapped into 0..length (like a modulo that is never negative).</summary>
    public static float Repeat(float t, float length) { return Clamp(t - Floor(t / length) * length, 0f, length); }
    /// <summary>t going back and forth between 0 and length.</summary>
    public static float PingPong(float t, float length) { t = Repeat(t, length * 2f); return length - Abs(t - length); }
    /// <summary>Between from and to with ease-in and ease-out, t clamped to 0..1.</summary>
    public static float SmoothStep(float from, float to, float t) {
        t = Clamp01(t);
        t = -2f * t * t * t + 3f * t * t;
        return to * t + from * (1f - t);
    }
    /// <summary>Whether the two are equal within float rounding (a relative difference under 1e-6).</summary>
    public static bool Approximately(float a, float b) {
        return Abs(b - a) < Max(1E-06f * Max(Abs(a), Abs(b)), Epsilon * 8f);
    }
}

public partial struct Vector3 {
    /// <summary>(0, 1, 0).</summary>
    public static Vector3 up { get { return new Vector3(0, 1, 0); } }
    /// <summary>(0, -1, 0).</summary>
    public static Vector3 down { get { return new Vector3(0, -1, 0); } }
    /// <summary>(-1, 0, 0).</summary>
    public static Vector3 left { get { return new Vector3(-1, 0, 0); } }
    /// <summary>(1, 0, 0).</summary>
    public static Vector3 right { get { return new Vector3(1, 0, 0); } }
    /// <summary>(0, 0, 1).</summary>
    public static Vector3 forward { get { return new Vector3(0, 0, 1); } }
    /// <summary>(0, 0, -1).</summary>
    public static Vector3 back { get { return new Vector3(0, 0, -1); } }
    /// <summary>The point between a (t 0) and b (t 1), t clamped to 0..1.</summary>
    public static Vector3 Lerp(Vector3 a, Vector3 b, float t) {
        t = Mathf.Clamp01(t);
        return new Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }
    /// <summary>current moved towards target by at most maxDistance, never past it.</summary>
    public static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistance) {
        float dx = target.x - current.x, dy = target.y - current.y, dz = target.z - current.z;
        float d = (float)Math.Sqrt(dx * dx + dy * dy + dz * dz);
        if (d <= maxDistance || d == 0f) return target;
        return new Vector3(current.x + dx / d * maxDistance, current.y + dy / d * maxDistance, current.z + dz / d * maxDistance);
    }
    /// <summary>The product, component by component.</summary>
    public static Vector3 Scale(Vector3 a, Vector3 b) { return new Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }
    /// <summary>The smaller of each component.</summary>
    public static Vector3 Min(Vector3 a, Vector3 b) { return new Vector3(Mathf.Min(a.x, b.x), Mathf.Min(a.y, b.y), Mathf.Min(a.z, b.z)); }
    /// <summary>The larger of each component.</summary>
    public static Vector3 Max(Vector3 a, Vector3 b) { return new Vector3(Mathf.Max(a.x, b.x), Mathf.Max(a.y, b.y), Mathf.Max(a.z, b.z)); }
    /// <summary>v shortened to length max when it is longer.</summary>
    public static Vector3 ClampMagnitude(Vector3 v, float max) {
        float m = (float)Math.Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return m > max && m > 0f ? new Vector3(v.x / m * max, v.y / m * max, v.z / m * max) : v;
    }
    /// <summary>
    /// Degrees between two directions.
    /// </summary>
    public static float Angle(Vector3 from, Vector3 to) {
        float d = (float)Math.Sqrt((from.x * from.x + from.y * from.y + from.z * from.z) * (to.x * to.x + to.y * to.y + to.z * to.z));
        if (d < 1e-15f) return 0f;
        return (float)Math.Acos(Mathf.Clamp((from.x * to.x + from.y * to.y + from.z * to.z) / d, -1f, 1f)) * Mathf.Rad2Deg;
    }
}

public partial struct Vector2 {
    /// <summary>(0, 1).</summary>
    public static Vector2 up { get { return new Vector2(0, 1); } }
    /// <summary>(0, -1).</summary>
    public static Vector2 down { get { return new Vector2(0, -1); } }
    /// <summary>(-1, 0).</summary>
    public static Vector2 left { get { return new Vector2(-1, 0); } }
    /// <summary>(1, 0).</summary>
    public static Vector2 right { get { return new Vector2(1, 0); } }
    /// <summary>The point between a (t 0) and b (t 1), t clamped to 0..1.</summary>
    public static Vector2 Lerp(Vector2 a, Vector2 b, float t) {
        t = Mathf.Clamp01(t);
        return new Vector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
    /// <summary>current moved towards target by at most maxDistance, never past it.</summary>
    public static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistance) {
        float dx = target.x - current.x, dy = target.y - current.y;
        float d = (float)Math.Sqrt(dx * dx + dy * dy);
        if (d <= maxDistance || d == 0f) return target;
        return new Vector2(current.x + dx / d * maxDistance, current.y + dy / d * maxDistance);
    }
}

public partial struct Quaternion {
    /// <summary>
    /// A rotation of `angle` degrees about `axis`.
    /// </summary>
    public static Quaternion AngleAxis(float angle, Vector3 axis) {
        float m = (float)Math.Sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        if (m < 1e-12f) return identity;
        float h = angle * Mathf.Deg2Rad * 0.5f, s = (float)Math.Sin(h) / m;
        return new Quaternion(axis.x * s, axis.y * s, axis.z * s, (float)Math.Cos(h));
    }
    /// <summary>The opposite rotation (the conjugate of a unit quaternion).</summary>
    public static Quaternion Inverse(Quaternion q) { return new Quaternion(-q.x, -q.y, -q.z, q.w); }
    /// <summary>
    /// Spherical interpolation, t clamped to 0..1.
    /// </summary>
    public static Quaternion Slerp(Quaternion a, Quaternion b, float t) {
        t = Mathf.Clamp01(t);
        float cos = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        if (cos < 0f) { b = new Quaternion(-b.x, -b.y, -b.z, -b.w); cos = -cos; }
        float ka, kb;
        if (cos > 0.9995f) { ka = 1f - t; kb = t; }
        else {
            float th = (float)Math.Acos(cos), s = (float)Math.Sin(th);
            ka = (float)Math.Sin((1f - t) * th) / s; kb = (float)Math.Sin(t * th) / s;
        }
        Quaternion r = new Quaternion(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb);
        float n = (float)Math.Sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
        return new Quaternion(r.x / n, r.y / n, r.z / n, r.w / n);
    }
    /// <summary>
    /// The rotation that turns the forward axis (0, 0, 1) to `forward`, keeping `up` up.
    /// </summary>
    public static Quaternion LookRotation(Vector3 forward, Vector3 up) {
        Vector3 f = forward.normalized;
        if (f.sqrMagnitude < 1e-12f) return identity;
        Vector3 r = Vector3.Cross(up, f).normalized;
        if (r.sqrMagnitude < 1e-12f) r = Vector3.Cross(Vector3.right.x != f.x ? Vector3.up : Vector3.forward, f).normalized;
        Vector3 u = Vector3.Cross(f, r);
        float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
        float trace = m00 + m11 + m22;
        if (trace > 0f) {
            float s = (float)Math.Sqrt(trace + 1f) * 2f;
            return new Quaternion((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s);
        }
        if (m00 > m11 && m00 > m22) {
            float s = (float)Math.Sqrt(1f + m00 - m11 - m22) * 2f;
            return new Quaternion(0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s);
        }
        if (m11 > m22) {
            float s = (float)Math.Sqrt(1f + m11 - m00 - m22) * 2f;
            return new Quaternion((m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s);
        }
        float s2 = (float)Math.Sqrt(1f + m22 - m00 - m11) * 2f;
        return new Quaternion((m02 + m20) / s2, (m12 + m21) / s2, 0.25f * s2, (m10 - m01) / s2);
    }
    /// <summary>The rotation that turns the forward axis (0, 0, 1) to `forward`, with the world's up kept up.</summary>
    public static Quaternion LookRotation(Vector3 forward) { return LookRotation(forward, Vector3.up); }
}
}
