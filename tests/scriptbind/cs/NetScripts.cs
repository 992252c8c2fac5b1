// Script code using the Socket.IO component, driven by NetBindingTest.cpp.
using System.Collections.Generic;
using Quillan.Net;
using Virel;

namespace BindTests {

public static class NetScripts {
    static SocketIOComponent io;
    static readonly List<string> seen = new List<string>();

    static void Note(string line) { lock (seen) seen.Add(line); }
    public static string Seen() { lock (seen) return string.Join("|", seen.ToArray()); }

    public static void Start(string url) {
        SceneObject holder = SceneObject.Create("Socket");
        if (SocketIOComponent.Get(holder) != null) throw new System.Exception("a component before Add");
        io = SocketIOComponent.Add(holder);
        if (SocketIOComponent.Get(holder) != io) throw new System.Exception("Get finds another component");
        io.Init(url);
        io.On("connect", OnEvent);
        // A failing handler ahead of the others.
        io.On("echo", (sender, e) => { if (e.data == "\"boom\"") throw new System.InvalidOperationException("boom"); });
        io.On("echo", OnEvent);
        io.Connect();
    }

    static void OnEvent(object sender, SocketIOEvent e) {
        Note(e.name + "=" + (e.hasData ? e.data : "-") + (sender == io ? "" : " (another sender)"));
    }

    public static bool Connected() { return io.IsConnected; }
    public static string Sid() { return io.sid; }

    public static void EmitWithAck() {
        io.Emit("echo", "{\"n\":1}", answer => Note("ack=" + answer));
    }
    public static void Emit(string ev, string json) { io.Emit(ev, json); }
    public static void EmitBad() { io.Emit("echo", "not json"); }
    // Removes the handler with a fresh delegate of the same method; a second
    // handler shows when the next echo has arrived.
    public static void OffEcho() {
        io.Off("echo", OnEvent);
        io.On("echo", (sender, e) => Note("late " + e.name + "=" + e.data));
    }
    public static void Close() { io.Close(); }
}

}
