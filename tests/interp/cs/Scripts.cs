// Script types for the domain tests. Compiled twice: as is and with V2 defined.
using System;
using System.Collections.Generic;

namespace Test {

public class Base {
    protected int baseField = 3;
    private static int created;
    public Base() { created++; }
    public static int Created { get { return created; } }
    public virtual string Who() { return "base"; }
    public int Add(int a, int b) { return a + b; }
    public int Add(int a, int b, int c) { return a + b + c; }
    protected string Hidden() { return "hidden"; }
}

public class Derived : Base {
    private string secret = "s";
    public int counter;
    public List<int> items = new List<int>();
    public Derived() { counter = 10; }
    public Derived(int start) { counter = start; }
    public override string Who() { return "derived"; }
    public int Counter { get { return counter; } private set { counter = value; } }
    private int Twice(int v) { return v * 2; }
    public override string ToString() { return "Derived(" + counter + ")"; }
}

public class Leaf : Derived {
    public string Own() { return "own"; }
}

public struct Point {
    public int x, y;
    public Point(int x, int y) { this.x = x; this.y = y; }
    public int Sum() { return x + y; }
}

public class NoDefault {
    public int v;
    public NoDefault(int v) { this.v = v; }
}

public class Outer {
    public class Inner { public static string Name() { return "inner"; } }
}

public static class Program {
#if V2
    public static string Version() { return "v2"; }
#else
    public static string Version() { return "v1"; }
#endif
    public static int state;
    public static int Sum(int a, int b) { return a + b; }
    public static string Greet(string who) { return "hello " + who; }
    public static bool Flag(bool b) { return !b; }
    public static float Half(float f) { return f / 2; }
    public static long Big(long v) { return v * 1000000L; }
    public static void Throw() { throw new InvalidOperationException("boom"); }
    public static void ThrowDeep() { Level1(); }
    static void Level1() { throw new ArgumentException("deep"); }
    public static string Trace() { return Environment.StackTrace; }
    public static int CallTwice(int v) { return TestApi.Native.Twice(v); }
    public static string CallEcho(string s) { return TestApi.Native.Echo(s); }
    public static string CallFail() {
        try { TestApi.Native.Fail(); return "no exception"; }
        catch (Exception e) { return e.GetType().FullName + ": " + e.Message; }
    }
    public static int sumSeen;
    public static Action<int> MakeAdder() { return v => sumSeen += v; }
    public static Func<string, bool> MakePredicate() { return s => s.StartsWith("q"); }
    public static Func<int, int, int> MakeMul() { return (a, b) => a * b; }
    public static Action MakeThrower() { return () => { throw new FormatException("bad"); }; }
    public static Func<string> MakeName() { return () => "script"; }
    public static Func<int, int> MakeCallTwice() { return v => TestApi.Native.Twice(v); }
}
}
