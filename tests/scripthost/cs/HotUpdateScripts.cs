// The test script assembly: compiled like a game's own HotUpdateScripts with
// the script-side base library, against the managed API.
using System;
using System.Collections.Generic;
using Quillan.Core;
using Quillan.Json;
using Quillan.Protected;
using Virel;

namespace HotUpdateScripts {

public static class Program {
    public static int runs;
    public static List<string> events = new List<string>();

    public static void RunGame() {
        runs++;
        Log.Print("RunGame " + (InitQuillan.Instance != null ? InitQuillan.Instance.key : "no instance"));
    }

    public static string Events() { return string.Join(",", events.ToArray()); }

    // A component is named after its scene object, both ways.
    public static string ComponentNames(SceneObject go) {
        string before = go.transform.name;
        go.transform.name = "Renamed";
        return before + "|" + go.name + "|" + go.transform.name;
    }

    // BindableProperty as script code writes it: OnChange, Clear(), "null".
    public static string Bindable() {
        var heard = new List<string>();
        var score = new BindableProperty<int>(5);
        score.OnChange += v => heard.Add("a" + v);
        score.OnChange += delegate(int v) { heard.Add("b" + v); };
        score.Value = 5;
        score.Value = 7;
        score.Value = 7;
        score.Clear();
        heard.Add("cleared" + score.Value);
        score.Value = 7;
        var nan = new BindableProperty<float>(float.NaN);
        nan.OnChange = v => heard.Add("nan");
        nan.Value = float.NaN;
        var text = new BindableProperty<string>();
        BindableProperty<int>.onChange handler = v => heard.Add("typed" + v);
        score.OnChange = handler;
        score.Value = 12;
        int plain = score;
        return string.Join(",", heard.ToArray()) + "|" + text.ToString() + "|" + score.ToString() + "|" + plain;
    }
    public static void ClearEvents() { events.Clear(); }

    public static string VectorMath() {
        Vector3 a = new Vector3(1, 2, 3);
        Vector3 b = new Vector3(4, 5);
        Vector3 c = a + b * 2 - Vector3.one;
        Vector2 v2 = new Vector2(3, 4);
        Vector3 lifted = v2;
        Quaternion q = Quaternion.Euler(0, 90, 0);
        Vector3 turned = q * new Vector3(1, 0, 0);
        return c.x + " " + c.y + " " + c.z + "|" + v2.magnitude + "|" + lifted.z + "|" +
               Math.Round(turned.z, 3) + "|" + (a == new Vector3(1, 2, 3)) + "|" + Vector3.Dot(a, b);
    }

    // Every member the two vectors share, in one line each.
    public static string Vector2Table() {
        Vector2 a = new Vector2(3, 4), b = new Vector2(1, 2);
        Vector2 s = a + b, d = a - b, m = a * 2, m2 = 2 * a, q = a / 2, n = -a, u = a.normalized;
        return s.x + "," + s.y + " " + d.x + "," + d.y + " " + m.x + "," + m.y + " " + m2.x + "," + m2.y + " " +
               q.x + "," + q.y + " " + n.x + "," + n.y + " " + (a == b) + " " + (a != b) + " " + Vector2.Dot(a, b) +
               " " + Math.Round(Vector2.Distance(a, b), 3) + " " + a.magnitude + " " + a.sqrMagnitude + " " +
               Math.Round(u.x, 3) + "," + Math.Round(u.y, 3) + " " + Vector2.one.x + "," + Vector2.one.y + " " +
               Vector2.zero.x + "," + Vector2.zero.y;
    }

    public static string Vector3Table() {
        Vector3 a = new Vector3(3, 4, 12), b = new Vector3(1, 2, 2);
        Vector3 s = a + b, d = a - b, m = a * 2, m2 = 2 * a, q = a / 2, n = -a, u = a.normalized;
        return s.x + "," + s.y + "," + s.z + " " + d.x + "," + d.y + "," + d.z + " " + m.x + "," + m.y + "," + m.z +
               " " + m2.x + "," + m2.y + "," + m2.z + " " + q.x + "," + q.y + "," + q.z + " " + n.x + "," + n.y +
               "," + n.z + " " + (a == b) + " " + (a != b) + " " + Vector3.Dot(a, b) + " " +
               Math.Round(Vector3.Distance(a, b), 3) + " " + a.magnitude + " " + a.sqrMagnitude + " " +
               Math.Round(u.x, 3) + "," + Math.Round(u.y, 3) + "," + Math.Round(u.z, 3) + " " + Vector3.one.x + "," +
               Vector3.one.y + "," + Vector3.one.z + " " + Vector3.zero.x + "," + Vector3.zero.y + "," + Vector3.zero.z;
    }

    public static float Now() { return Time.time; }

    public static string HolderJson() { return JsonMapper.ToJson(new Holder()); }

    public static string RoundTrip(string json) {
        Holder h = JsonMapper.ToObject<Holder>(json);
        return h.score.Value + "|" + h.ratio + "|" + h.name + "|" + h.list.Count + "|" + h.hp.Value;
    }

    public static string Proto(byte[] data) {
        Msg m = Quillan.Proto.Serializer.Deserialize<Msg>(new System.IO.MemoryStream(data));
        return m.id + "|" + m.name + "|" + (m.values == null ? "-" : string.Join(",", m.values.ConvertAll(v => v.ToString()).ToArray())) +
               "|" + (m.inner == null ? "-" : m.inner.label) + "|" + m.ratio + "|" + m.big + "|" + m.flag + "|" + m.precise +
               "|" + (m.tags == null ? "-" : string.Join(",", m.tags));
    }

    public static int Tampering() {
        int seen = 0;
        ProtectedValues.onTampered = () => seen++;
        ProtectedInt p = new ProtectedInt(5);
        int before = p.Value;
        p.Tamper(6);
        int after = p.Value;
        ProtectedValues.onTampered = null;
        return before == 5 && after == 6 ? seen : -1;
    }

    public static int mainThread = System.Threading.Thread.CurrentThread.ManagedThreadId;
    static bool OnMain() { return System.Threading.Thread.CurrentThread.ManagedThreadId == mainThread; }

    public static System.Collections.IEnumerator Steps(int n) {
        for (int i = 0; i < n; i++) {
            events.Add("step" + i + "@" + Time.frameCount);
            yield return null;
        }
        events.Add("done");
    }

    public static async void Later() {
        events.Add("before");
        await System.Threading.Tasks.Task.Yield();
        events.Add("after:" + OnMain());
    }

    // Gives the thread an execution context before the host attaches the
    // frame context (logical call data lives in it).
    public static void HoldCallData() {
        System.Runtime.Remoting.Messaging.CallContext.LogicalSetData("held", "kept");
    }

    // The current context's type, whether Send on this thread runs at once,
    // and the logical call data seen.
    public static string ContextState() {
        var context = System.Threading.SynchronizationContext.Current;
        bool inline = false;
        if (context != null) context.Send(s => inline = true, null);
        object held = System.Runtime.Remoting.Messaging.CallContext.LogicalGetData("held");
        return (context == null ? "none" : context.GetType().FullName) + "|" + (inline ? "inline" : "later") + "|" +
               (held ?? "-");
    }

    public static async void Delayed() {
        await System.Threading.Tasks.Task.Delay(20);
        events.Add("delayed:" + OnMain());
    }

    public static void UseLoom() {
        Loom.QueueOnMainThread(o => events.Add("main:" + o + ":" + OnMain()), "m");
        Loom.QueueOnOtherThread(o => Loom.QueueOnMainThread(p => events.Add("back:" + p + ":" + OnMain()), o), "o");
    }

    public static string EngineObjects() {
        SceneObject go = SceneObject.Create("made by script");
        bool same = ReferenceEquals(SceneObject.Find("made by script"), go);
        string a = go.name + "|" + (bool)go + "|" + same + "|" + go.transform.childCount;
        go.transform.position = new Vector3(1, 2, 3);
        Vector3 p = go.transform.position;
        Virel.Object.DestroyImmediate(go);
        string b;
        try { b = go.name; } catch (MissingReferenceException) { b = "missing"; }
        return a + "|" + p + "|" + (bool)go + "|" + b;
    }

    public static string LoadText(string path) {
        pravel.AssetRequest r = pravel.Assets.LoadAsset(path, 1);
        TextAsset t = r.asset as TextAsset;
        string result = r.isDone + "|" + r.error + "|" + (t == null ? "null" : t.text.Length + ":" + t.bytes.Length);
        r.Release();
        return result;
    }

    // The request for `path` as the asset type `code` (-1: pravel.AssetType.Prefab), described.
    public static string LoadAs(string path, int code) {
        pravel.AssetRequest r = code < 0 ? pravel.Assets.LoadAsset(path, pravel.AssetType.Prefab) : pravel.Assets.LoadAsset(path, code);
        Virel.Object asset = r.asset;
        string result = (asset == null ? "null" : asset.GetType().Name) + "|" + r.error;
        r.Release();
        return result;
    }

    public static Action Thrower() { return () => { throw new InvalidOperationException("listener failed"); }; }
    public static EventCallback Callback(string tag) { return () => events.Add(tag); }
    public static EventCallback FailingCallback() { return () => { throw new InvalidOperationException("listener failed"); }; }
}

[Quillan.Proto.ProtoContract]
public class Inner {
    [Quillan.Proto.ProtoMember(1)] public string label;
}

[Quillan.Proto.ProtoContract]
public class Msg {
    [Quillan.Proto.ProtoMember(1)] public int id;
    [Quillan.Proto.ProtoMember(2)] public string name;
    [Quillan.Proto.ProtoMember(3)] public List<int> values;
    [Quillan.Proto.ProtoMember(4)] public Inner inner;
    [Quillan.Proto.ProtoMember(5)] public float ratio;
    [Quillan.Proto.ProtoMember(6)] public long big;
    [Quillan.Proto.ProtoMember(7)] public bool flag;
    [Quillan.Proto.ProtoMember(8)] public double precise;
    [Quillan.Proto.ProtoMember(9)] public string[] tags;
}

public class GameError : Exception {
    public int code;
    public GameError() : base("game over") { code = 7; }
    public override string ToString() { return "GameError " + code; }
}

public class Holder {
    public BindableProperty<int> score = new BindableProperty<int>(5);
    public float ratio = 1.5f;
    public string name = "h";
    public List<int> list = new List<int> { 1, 2 };
    public ProtectedInt hp = new ProtectedInt(7);
}

public class Mover : VirelBehaviour {
    void Awake() { Program.events.Add("Awake"); }
    void OnEnable() { Program.events.Add("OnEnable"); }
    void Start() { Program.events.Add("Start"); }
    void Update() { Program.events.Add("Update"); }
    void FixedUpdate() { Program.events.Add("FixedUpdate"); }
    void LateUpdate() { Program.events.Add("LateUpdate"); }
    void OnDisable() { Program.events.Add("OnDisable"); }
    void OnDestroy() { Program.events.Add("OnDestroy"); }
    void OnTriggerEnter(object other) { Program.events.Add("OnTriggerEnter:" + other); }
    void OnCollisionExit(object other) { Program.events.Add("OnCollisionExit:" + other); }
    // The trigger-exit form without its parameter is not the callback.
    void OnTriggerExit() { Program.events.Add("OnTriggerExit()"); }
    void OnApplicationPause(bool paused) { Program.events.Add("OnApplicationPause:" + paused); }
}

// A Start that is an iterator is a routine: stepped once a frame.
public class RoutineStart : VirelBehaviour {
    System.Collections.IEnumerator Start() {
        Program.events.Add("Start0");
        yield return null;
        Program.events.Add("Start1");
        yield return null;
        Program.events.Add("Start2");
    }
}

public class Base : VirelBehaviour {
    protected void Update() { Program.events.Add("Base.Update"); }
}
public class Derived : Base {
    public string Where() { return sceneObject.name; }
}

public class Quiet : QBehaviour {
    void Awake() { Program.events.Add("Quiet.Awake"); }
    void Update() { Program.events.Add("Quiet.Update"); }
}

public class Breaker : VirelBehaviour {
    void Awake() { throw new InvalidOperationException("awake failed"); }
    void OnEnable() { Program.events.Add("Breaker.OnEnable"); }
}
public class Faulty : VirelBehaviour {
    void Update() { throw new InvalidOperationException("update failed"); }
}

public class Named : VirelBehaviour {
    public override string ToString() { return "named!"; }
}
public class Plain : VirelBehaviour {}

public class Counter : VirelBehaviour {
    public static int updates;
    void Update() { updates++; }
}
}
