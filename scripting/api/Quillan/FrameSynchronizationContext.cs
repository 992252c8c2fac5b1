using System;
using System.Collections.Generic;
using System.Threading;

namespace Quillan.Core {

/// <summary>
/// Continuations of script async methods run on the engine's main thread: the
/// host installs this context there and drains it once per frame.
/// </summary>
public sealed class FrameSynchronizationContext : SynchronizationContext {
    static readonly object gate = new object();
    static List<KeyValuePair<SendOrPostCallback, object>> pending = new List<KeyValuePair<SendOrPostCallback, object>>();
    static List<KeyValuePair<SendOrPostCallback, object>> running = new List<KeyValuePair<SendOrPostCallback, object>>();
    static int mainThread;

    /// <summary>A context of its own; Install makes the one the main thread uses.</summary>
    public FrameSynchronizationContext() {}

    /// <summary>Makes this context the current thread's (the host calls it on the main thread).</summary>
    public static void Install() {
        mainThread = Thread.CurrentThread.ManagedThreadId;
        SetSynchronizationContext(new FrameSynchronizationContext());
    }

    /// <summary>Queues the callback for the next drain on the main thread; callable from any thread.</summary>
    public override void Post(SendOrPostCallback d, object state) {
        lock (gate) pending.Add(new KeyValuePair<SendOrPostCallback, object>(d, state));
    }

    /// <summary>Runs the callback on the main thread: at once there, else queued and waited for (never call it from a thread the main thread waits on).</summary>
    public override void Send(SendOrPostCallback d, object state) {
        if (Thread.CurrentThread.ManagedThreadId == mainThread) { d(state); return; }
        using (var done = new ManualResetEvent(false)) {
            Post(s => { try { d(s); } finally { done.Set(); } }, state);
            done.WaitOne();
        }
    }

    /// <summary>This same context (there is one main thread).</summary>
    public override SynchronizationContext CreateCopy() { return this; }

    /// <summary>
    /// Raises `e` later on the main thread, where it is reported as unhandled.
    /// </summary>
    public static void Raise(Exception e) {
        lock (gate) pending.Add(new KeyValuePair<SendOrPostCallback, object>(s => { throw (Exception)s; }, e));
    }

    /// <summary>The callbacks queued and not run yet.</summary>
    public static int PendingCount { get { lock (gate) return pending.Count; } }

    /// <summary>
    /// Runs what was posted so far; returns the text of every failure.
    /// </summary>
    public static string[] Drain() {
        lock (gate) {
            var t = running; running = pending; pending = t;
        }
        List<string> errors = null;
        foreach (var item in running) {
            try { item.Key(item.Value); }
            catch (Exception e) { (errors ?? (errors = new List<string>())).Add(e.ToString()); }
        }
        running.Clear();
        return errors == null ? null : errors.ToArray();
    }
}
}
