using System;
using System.Runtime.CompilerServices;

namespace Virel {

/// <summary>
/// Base of every engine object seen from script code. m_host refers to the
/// engine object; the engine owns it, the wrapper only points at it.
/// </summary>
public partial class Object {
    internal IntPtr m_host;

    ~Object() {
        IntPtr h = m_host;
        m_host = IntPtr.Zero;
        if (h != IntPtr.Zero) __release(h);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void __release(IntPtr host);
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern bool __alive(IntPtr host);

    /// <summary>
    /// False for null and for destroyed engine objects, as the engine's truth test.
    /// </summary>
    public static implicit operator bool(Object o) {
        return !ReferenceEquals(o, null) && o.m_host != IntPtr.Zero && __alive(o.m_host);
    }

    /// <summary>The name and the script type, "name (Type)"; "null" for a destroyed object.</summary>
    public override string ToString() {
        if (m_host == IntPtr.Zero) return GetType().FullName;
        try { return name + " (" + GetType().FullName + ")"; } catch (MissingReferenceException) { return "null"; }
    }
}

/// <summary>Raised when script code uses an engine object that has been destroyed.</summary>
public class MissingReferenceException : Exception {
    /// <summary>A new exception without a message.</summary>
    public MissingReferenceException() {}
    /// <summary>A new exception with that message.</summary>
    public MissingReferenceException(string message) : base(message) {}
}

/// <summary>
/// The engine's parameterless event callback and its one-argument form.
/// </summary>
public delegate void EventCallback();
/// <summary>A callback with one argument (a slider's value, an acknowledgement's answer).</summary>
public delegate void EventCallback<T>(T arg);

}
