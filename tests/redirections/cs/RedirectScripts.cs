using System;
using System.Collections.Generic;
using Quillan.Core;
using Quillan.Proto;
using Virel;
using Object = Virel.Object;
using Debug = Virel.Debug;

namespace RedirectTests {

public static class Events {
    static readonly List<string> list = new List<string>();
    public static void Add(string e) { list.Add(e); }
    public static string All() { return string.Join(",", list.ToArray()); }
    public static void Clear() { list.Clear(); }
}

public class Mover : VirelBehaviour {
    public int value = 7;
    public int awakes;
    void Awake() { awakes++; Events.Add("Awake:" + sceneObject.name + ":" + value); }
    void OnEnable() { Events.Add("OnEnable:" + sceneObject.name); }
    void Hit(int n) { Events.Add("Hit(" + n + "):" + sceneObject.name); }
    void Hit() { Events.Add("Hit():" + sceneObject.name); }
    void Ping() { Events.Add("Ping:" + sceneObject.name); }
    void Later() { Events.Add("Later:" + sceneObject.name); }
    void Tick() { Events.Add("Tick"); }
    void Boom() { throw new InvalidOperationException("boom"); }
}

public class Derived : Mover {}

public class Other : VirelBehaviour {
    void Ping() { Events.Add("OtherPing:" + sceneObject.name); }
}

// Drives itself: no forwarded callbacks; reset for its scene object on clones.
public class Marker : QBehaviour {
    public string tag = "m";
    protected override void OnReset() { Events.Add("Reset:" + (sceneObject ? sceneObject.name : "null")); }
}

// A script class on the plain component class: no scene object to normalise to.
public class Odd : Component {}

[ProtoContract]
public class Msg {
    [ProtoMember(1)] public int id;
    [ProtoMember(2)] public string name;
}

public static class Program {
    public static string Events() { return RedirectTests.Events.All(); }
    public static void ClearEvents() { RedirectTests.Events.Clear(); }

    // ---- components
    public static object AddMover(SceneObject go) {
        Mover m = go.AddComponent<Mover>();
        RedirectTests.Events.Add("returned:" + m.awakes);
        return m;
    }
    public static object AddByType(SceneObject go, string typeName) {
        return go.AddComponent(Type.GetType(typeName) ?? typeof(Mover).Assembly.GetType(typeName));
    }
    public static object AddNullType(SceneObject go) { return go.AddComponent(null); }
    public static object GetMover(SceneObject go) { return go.GetComponent<Mover>(); }
    public static object GetDerivedAsMover(SceneObject go) { return go.GetComponent<Mover>(); }
    public static object GetTransform(SceneObject go) { return go.GetComponent<Transform>(); }
    public static object GetByName(SceneObject go, string name) { return go.GetComponent(name); }
    public static object GetThroughScript(Mover m) { return m.GetComponent<Other>(); }
    public static object GetByNameThroughScript(Mover m, string name) { return m.GetComponent(name); }
    public static object GetFromOdd() { return new Odd().GetComponent<Mover>(); }
    public static void Collect() { GC.Collect(); GC.WaitForPendingFinalizers(); GC.Collect(); }
    public static int CloneAndDrop(Mover m, int times) {
        for (int i = 0; i < times; i++) Object.DestroyImmediate(Object.Instantiate(m).sceneObject);
        Collect();
        return m.sceneObject ? m.value : -1;
    }
    public static bool IsMover(object o) { return o is Mover; }
    public static int ValueOf(Mover m) { return m.value; }
    public static void SetValue(Mover m, int v) { m.value = v; }
    public static SceneObject SceneObjectOf(VirelBehaviour b) { return b.sceneObject; }

    // ---- messages
    public static void Send(SceneObject go, string name, int value) { go.SendMessage(name, value); }
    public static void SendPlain(SceneObject go, string name) { go.SendMessage(name, SendMessageOptions.DontRequireReceiver); }
    public static void SendFromScript(Mover m, string name) { m.SendMessage(name, SendMessageOptions.DontRequireReceiver); }
    public static void Upwards(SceneObject go, string name) { go.SendMessageUpwards(name, SendMessageOptions.DontRequireReceiver); }
    public static void Broadcast(SceneObject go, string name, int value) {
        go.BroadcastMessage(name, value, SendMessageOptions.DontRequireReceiver);
    }
    public static void BroadcastWrongValue(SceneObject go) { go.BroadcastMessage("Hit", "text", SendMessageOptions.DontRequireReceiver); }
    public static void SendWrongValue(SceneObject go) { go.SendMessage("Hit", "text", SendMessageOptions.DontRequireReceiver); }

    // ---- delayed calls
    public static void Invoke(Mover m, string name, float delay) { m.Invoke(name, delay); }
    public static void InvokeRepeating(Mover m, string name, float delay, float rate) { m.InvokeRepeating(name, delay, rate); }
    public static void CancelAll(Mover m) { m.CancelInvoke(); }
    public static void Cancel(Mover m, string name) { m.CancelInvoke(name); }
    public static bool IsInvokingAny(Mover m) { return m.IsInvoking(); }
    public static bool IsInvoking(Mover m, string name) { return m.IsInvoking(name); }
    public static void InvokeOnHost(SceneObject go) { go.GetComponent<Behaviour>().Invoke("Later", 1f); }

    // ---- logs
    public static void LogAll() { WriteLogs("engine"); }
    static void WriteLogs(string text) {
        Debug.Log(text + " info");
        Debug.LogWarning(text + " warning");
        Debug.LogError(text + " error");
        Log.Print("facade info");
        Log.PrintWarning("facade warning");
        Log.PrintError(null);
    }

    // ---- clones
    public static SceneObject CloneScene(SceneObject go) { return Object.Instantiate(go); }
    public static SceneObject CloneUnder(SceneObject go, Transform parent) { return Object.Instantiate(go, parent); }
    public static SceneObject CloneUnderWorld(SceneObject go, Transform parent) { return Object.Instantiate(go, parent, true); }
    public static SceneObject CloneAt(SceneObject go) {
        return Object.Instantiate(go, new Vector3(1, 2, 3), Quaternion.identity);
    }
    public static SceneObject CloneAtUnder(SceneObject go, Transform parent) {
        return Object.Instantiate(go, new Vector3(1, 2, 3), Quaternion.identity, parent);
    }
    public static Mover CloneScript(Mover m) { return Object.Instantiate(m); }
    public static object ClonePlain(SceneObject go) { return Object.Instantiate((Object)go); }
    public static object ClonePlainScript(Mover m) { return Object.Instantiate((Object)m, new Vector3(4, 5, 6), Quaternion.identity); }
    public static object CloneTransform(SceneObject go) { return Object.Instantiate(go.transform); }
    public static object CloneNull() { return Object.Instantiate((Object)null); }
    public static object MarkerOf(SceneObject go) { return go.GetComponent<Marker>(); }
    public static string MarkerScene(Marker m) { return m.sceneObject ? m.sceneObject.name : "null"; }
    public static object AddMarker(SceneObject go) { return go.AddComponent(typeof(Marker)); }

    // ---- deserialisation
    static byte[] Encoded() {
        // field 1 varint 150, field 2 "hi"
        return new byte[] { 0x08, 0x96, 0x01, 0x12, 0x02, (byte)'h', (byte)'i' };
    }
    public static string DeserializeGeneric() {
        Msg m = Serializer.Deserialize<Msg>(new System.IO.MemoryStream(Encoded()));
        return m.id + ":" + m.name;
    }
    public static string DeserializeByType() {
        Msg m = (Msg)Serializer.Deserialize(typeof(Msg), new System.IO.MemoryStream(Encoded()));
        return m.id + ":" + m.name;
    }
}
}
