// Script code using the Socket.IO component, driven by NetBindingTest.cpp.
using System.Collections.Generic;
using System.Threading;
using System.Threading.Tasks;
using Quillan.Net;
using Virel;

namespace BindTests {

public static class NetScripts {
    static SocketIOComponent io;
    static readonly List<string> seen = new List<string>();

    static void Note(string line) { lock (seen) seen.Add(line); }
    public static string Seen() { lock (seen) return string.Join("|", seen.ToArray()); }

    static int mainThread;
    // "main" when running on the thread that started the component, with the
    // frame's synchronisation context.
    static string Where() {
        bool main = Thread.CurrentThread.ManagedThreadId == mainThread &&
                    SynchronizationContext.Current is Quillan.Core.FrameSynchronizationContext;
        return main ? "main" : "elsewhere";
    }

    public static void Start(string url) {
        mainThread = Thread.CurrentThread.ManagedThreadId;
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

    // Settings passed to Init, read and written through the component, and
    // the listener of every event. A send before the connection is up
    // completes with false.
    public static async void StartWithConfig(string url) {
        mainThread = Thread.CurrentThread.ManagedThreadId;
        io = SocketIOComponent.Add(SceneObject.Create("Socket"));
        if (new QSocketConfig().eventCloseName != "close") throw new System.Exception("a constructor without the defaults");
        QSocketConfig config = QSocketConfig.Default();
        if (config.eventConnectName != "connect" || config.pingTimeout != 60 || config.reconnectDelay != 5 || config.debug ||
            config.connectTimeout != 10 || config.reconnectStableTime != 5 || config.emitBufferSize != 100 ||
            config.maxFrameSize != 16 * 1024 * 1024)
            throw new System.Exception("not the default settings");
        config.connectTimeout = 3;
        config.reconnectStableTime = 2;
        config.emitBufferSize = 1;
        config.maxFrameSize = 5000000000L;
        config.eventConnectName = "up";
        io.Init(url, config);
        config.eventConnectName = "changed after Init";
        if (io.config.connectTimeout != 3 || io.config.reconnectStableTime != 2 || io.config.emitBufferSize != 1 ||
            io.config.maxFrameSize != 5000000000L)
            throw new System.Exception("the newer settings did not reach the component");
        if (io.config.eventConnectName != "up") throw new System.Exception("Init did not copy the settings");
        io.config.ackExpirationTime = 12;
        if (io.config.ackExpirationTime != 12) throw new System.Exception("the settings are not the component's");
        io.OnAny((sender, e) => Note("any " + e.name + (sender == io ? "" : " (another sender)")));
        io.On("up", OnEvent);
        if (io.socket != null) throw new System.Exception("a socket before Connect");
        bool early = await io.EmitAsync("echo", "\"early\"");
        Note("early=" + early + "@" + Where());
        io.Connect();
        // Kept while connecting: one fits the buffer of 1, the next fails at
        // once, and its callback tells the failure from an answer.
        io.Emit("echo", "\"kept\"", answer => Note("kept " + (SocketIOComponent.IsAckFailure(answer) ? "failed" : "answered " + answer)));
        io.Emit("echo", "\"over\"", answer => Note("over " + (SocketIOComponent.IsAckFailure(answer) ? "failed: " + SocketIOComponent.AckFailureReason(answer) : "answered")));
        Note("buffered=" + io.BufferedEmits + " pending=" + io.PendingAcks);
        if (io.socket == null || io.socket.url != url) throw new System.Exception("no socket after Connect");
    }
    // A frame handler of the script's own takes over: the component sees no
    // events, the handler every frame.
    public static void StartRaw(string url) {
        io = SocketIOComponent.Add(SceneObject.Create("Socket"));
        io.Init(url, null, (sender, message) => Note("frame " + message + (sender == null ? " (no socket)" : "")));
        io.On("connect", OnEvent);
        io.OnAny((sender, e) => Note("any " + e.name));
        io.Connect();
    }
    public static bool SocketConnected() { return io.socket.IsConnected; }

    // A revision 4 server with a token in the connect packet; a namespace
    // joined, its events heard and an acknowledged emit with several
    // arguments sent to it.
    public static void StartRevision4(string url) {
        io = SocketIOComponent.Add(SceneObject.Create("Socket"));
        QSocketConfig config = QSocketConfig.Default();
        if (config.engineRevision != 3 || config.auth != "") throw new System.Exception("not the default settings");
        config.engineRevision = 4;
        config.auth = "{\"token\":\"secret\"}";
        if (config.auth != "{\"token\":\"secret\"}") throw new System.Exception("auth not kept");
        io.Init(url, config);
        io.On("connect", (sender, e) => Note("connect sid=" + (io.sessionId != "" && io.sessionId != io.sid)));
        io.OnNamespace("/chat", "connect", (sender, e) => Note("chat connect " + e.nsp));
        io.OnNamespace("/chat", "echo", (sender, e) => Note("chat echo " + e.args + " in " + e.nsp));
        io.Join("/chat");
        io.Connect();
        // Kept until the server has connected the namespace.
        io.EmitTo("/chat", "echo", "[1,\"a\"]", answer => Note("chat ack " + answer));
        io.EmitTo("/chat", "echo", "[2,\"b\"]");
    }

    // The acknowledged emit without data, the emits with a completion
    // callback and the awaited ones; every answer is noted with where it ran.
    public static void EmitAckNoData() { io.Emit("echo", answer => Note("ack0=" + answer + "@" + Where())); }
    public static void EmitWithCompletion() {
        io.EmitAsync("echo", "{\"n\":3}", (bool sent) => Note("sent3=" + sent + "@" + Where()));
        io.EmitAsync("echo", "{\"n\":5}", (string answer) => Note("ack5=" + answer + "@" + Where()),
                     (bool sent) => Note("sent5=" + sent + "@" + Where()));
        io.EmitAsync("echo", (bool sent) => Note("sent6=" + sent + "@" + Where()));
    }
    public static async void AwaitEmits() {
        bool sent = await io.EmitAsync("echo", "{\"n\":4}", (string answer) => Note("ack4=" + answer + "@" + Where()));
        Note("awaited4=" + sent + "@" + Where());
        sent = await io.EmitAsync("echo", (string answer) => Note("ack7=" + answer + "@" + Where()));
        Note("awaited7=" + sent + "@" + Where());
        sent = await io.EmitAsync("echo");
        Note("awaited8=" + sent + "@" + Where());
        sent = await io.EmitAsync("echo", "{\"n\":9}");
        Note("awaited9=" + sent + "@" + Where());
    }

}

}
