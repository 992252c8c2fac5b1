// Socket.IO as script code sees it. The component and the event are in the
// binding list; the handler type, the failure type and the completion of the
// awaitable sends are written here.
using System.Threading.Tasks;

namespace Quillan.Net {

/// <summary>
/// A handler of one named event: the component that received it and the event
/// (its name and its data as JSON text).
/// </summary>
public delegate void MessageEventHandler(object sender, SocketIOEvent e);

/// <summary>
/// Takes over the handling of every received frame (Init's third argument):
/// the component's WebSocket and the frame's text, on the connection's thread.
/// </summary>
public delegate void FrameHandler(WebSocket sender, string message);

/// <summary>
/// A packet could not be encoded; an awaited EmitAsync fails with it.
/// </summary>
public class SocketIOException : System.Exception {
    /// <summary>A new exception with that message.</summary>
    public SocketIOException(string message) : base(message) {}
}

// One awaitable EmitAsync in flight: the host completes it on the main thread
// (so the awaiting script continues there through the frame's synchronisation
// context).
sealed class EmitCompletion {
    readonly TaskCompletionSource<bool> source = new TaskCompletionSource<bool>();
    public Task<bool> Task { get { return source.Task; } }
    void Complete(bool sent) { source.TrySetResult(sent); }
    void Fail(string message) { source.TrySetException(new SocketIOException(message)); }
}

}
