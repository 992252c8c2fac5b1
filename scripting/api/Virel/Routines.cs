using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Virel {

/// <summary>
/// Frame-stepped routines written as script iterators:
/// 
///   IEnumerator Blink() {
///       yield return null;                          // the next frame
///       yield return new WaitForSeconds(0.5f);      // game time (time scale applies)
///       yield return new WaitForSecondsRealtime(1); // real time
///       yield return new WaitUntil(() =&gt; ready);    // checked once per frame
///       yield return new WaitWhile(() =&gt; busy);
///       yield return new WaitForEndOfFrame();
///       yield return Other();                       // a nested routine, run to its end
///       yield return StartCoroutine(Other());       // another started routine
///   }
///   Coroutine c = StartCoroutine(Blink()); ... StopCoroutine(c);
/// 
/// A routine belongs to the behaviour that started it: it stops when the
/// behaviour is destroyed or its object deactivated (not when it is only
/// disabled), and on StopCoroutine / StopAllCoroutines.
/// </summary>
public partial class Behaviour {
    static readonly ConditionalWeakTable<IEnumerator, Coroutine> started = new ConditionalWeakTable<IEnumerator, Coroutine>();

    /// <summary>Starts the iterator as a routine of this behaviour: it runs at once up to its first wait, then steps once a frame on the main thread. A null routine raises ArgumentNullException.</summary>
    public Coroutine StartCoroutine(IEnumerator routine) {
        if (routine == null) throw new ArgumentNullException("routine");
        Coroutine c = StartScriptRoutine(new ScriptRoutine(routine));
        if (c != null) {
            started.Remove(routine);
            started.Add(routine, c);
        }
        return c;
    }

    /// <summary>Stops a routine this behaviour started; null is ignored.</summary>
    public void StopCoroutine(Coroutine routine) {
        if (routine != null) StopScriptRoutine(routine);
    }

    /// <summary>
    /// Stops the routine started from this iterator.
    /// </summary>
    public void StopCoroutine(IEnumerator routine) {
        Coroutine c;
        if (routine != null && started.TryGetValue(routine, out c)) StopScriptRoutine(c);
    }
}

// What the host steps once per frame: the iterator and the ones it nests.
internal sealed class ScriptRoutine {
    readonly Stack<IEnumerator> stack = new Stack<IEnumerator>();
    internal float seconds;
    CustomYieldInstruction instruction;
    Coroutine awaited;

    internal ScriptRoutine(IEnumerator root) { stack.Push(root); }

    // Runs to the next wait: 0 done, 1 next frame, 2 game seconds, 3 real
    // seconds, 4 end of frame, 5 until KeepWaiting() is false.
    internal int Step() {
        while (stack.Count > 0) {
            IEnumerator top = stack.Peek();
            if (!top.MoveNext()) {
                stack.Pop();  // the parent resumes in the same frame
                continue;
            }
            object y = top.Current;
            if (y == null) return 1;
            WaitForSeconds game = y as WaitForSeconds;
            if (game != null) { seconds = game.seconds; return 2; }
            WaitForSecondsRealtime real = y as WaitForSecondsRealtime;
            if (real != null) { seconds = real.seconds; return 3; }
            if (y is WaitForEndOfFrame) return 4;
            CustomYieldInstruction custom = y as CustomYieldInstruction;
            if (custom != null) {
                if (!custom.keepWaiting) continue;  // already satisfied: no wait
                instruction = custom;
                awaited = null;
                return 5;
            }
            Coroutine other = y as Coroutine;
            if (other != null) {
                if (!other.isRunning) continue;
                awaited = other;
                instruction = null;
                return 5;
            }
            IEnumerator nested = y as IEnumerator;
            if (nested != null) { stack.Push(nested); continue; }
            return 1;  // any other value: the next frame
        }
        return 0;
    }

    internal bool KeepWaiting() {
        if (awaited != null) return awaited.isRunning;
        return instruction != null && instruction.keepWaiting;
    }
}

/// <summary>Yielded by a routine: waits that many seconds of game time (scaled by Time.timeScale).</summary>
public sealed class WaitForSeconds {
    /// <summary>How long the wait is, in seconds.</summary>
    public readonly float seconds;
    /// <summary>A wait of that many seconds of game time.</summary>
    public WaitForSeconds(float seconds) { this.seconds = seconds; }
}

/// <summary>Yielded by a routine: waits that many seconds of real time (not scaled).</summary>
public sealed class WaitForSecondsRealtime {
    /// <summary>How long the wait is, in seconds.</summary>
    public readonly float seconds;
    /// <summary>A wait of that many seconds of real time.</summary>
    public WaitForSecondsRealtime(float seconds) { this.seconds = seconds; }
}

/// <summary>Yielded by a routine: goes on at the end of the current frame.</summary>
public sealed class WaitForEndOfFrame {
    /// <summary>A wait for the end of the current frame.</summary>
    public WaitForEndOfFrame() {}
}

/// <summary>
/// A wait of script code's own: the routine goes on in the first frame
/// keepWaiting is false.
/// </summary>
public abstract class CustomYieldInstruction {
    /// <summary>Asked once per frame: true while the routine should keep waiting.</summary>
    public abstract bool keepWaiting { get; }
}

/// <summary>Yielded by a routine: waits until the predicate is true (asked once per frame).</summary>
public sealed class WaitUntil : CustomYieldInstruction {
    readonly Func<bool> predicate;
    /// <summary>A wait until `predicate` is true; null raises ArgumentNullException.</summary>
    public WaitUntil(Func<bool> predicate) {
        if (predicate == null) throw new ArgumentNullException("predicate");
        this.predicate = predicate;
    }
    /// <summary>True while the predicate is false.</summary>
    public override bool keepWaiting { get { return !predicate(); } }
}

/// <summary>Yielded by a routine: waits while the predicate is true (asked once per frame).</summary>
public sealed class WaitWhile : CustomYieldInstruction {
    readonly Func<bool> predicate;
    /// <summary>A wait while `predicate` is true; null raises ArgumentNullException.</summary>
    public WaitWhile(Func<bool> predicate) {
        if (predicate == null) throw new ArgumentNullException("predicate");
        this.predicate = predicate;
    }
    /// <summary>True while the predicate is true.</summary>
    public override bool keepWaiting { get { return predicate(); } }
}
}
