// A small client of the Mono soft debugger, as an IDE is one: attaches to
// the agent, sets a breakpoint on a line of a script file once its type has
// loaded, waits for the breakpoint to be hit, reads a local there, steps
// over the line, reads it again, resumes and detaches. Every step is bounded: the whole run ends after a deadline.
//
//   mono DebugClient.exe PORT FILE LINE LOCAL SECONDS [nostep]
//
// FILE is the source's path as the symbols name it (a type already loaded is
// found by it); types loaded later are matched by its file name.
//
// Prints what it saw; exit code 0 when the breakpoint was hit, the local
// read and the step done, 1 when it could not attach, 2 when the program ended first, 3 at the
// deadline.
using System;
using System.IO;
using System.Linq;
using System.Net;
using System.Threading;
using Mono.Debugger.Soft;

public static class DebugClient {
    public static int Main(string[] args) {
        int port = int.Parse(args[0]);
        string file = args[1];
        int line = int.Parse(args[2]);
        string local = args[3];
        int seconds = int.Parse(args[4]);
        bool step = args.Length < 6 || args[5] != "nostep";
        new Thread(() => {
            Thread.Sleep(seconds * 1000);
            Console.WriteLine("deadline: no breakpoint hit within " + seconds + " s");
            Environment.Exit(3);
        }) { IsBackground = true }.Start();

        VirtualMachine vm = null;
        DateTime until = DateTime.Now.AddSeconds(seconds);
        while (vm == null && DateTime.Now < until) {
            try {
                vm = VirtualMachineManager.Connect(new IPEndPoint(IPAddress.Loopback, port));
            } catch (Exception) {
                Thread.Sleep(50);
            }
        }
        if (vm == null) { Console.WriteLine("could not attach"); return 1; }
        Console.WriteLine("attached");
        // Types already loaded (an agent that did not wait), then those to come.
        bool set = false;
        StepEventRequest over = null;
        foreach (TypeMirror type in vm.GetTypesForSourceFile(file, false))
            set = set || SetBreakpoint(vm, type, line);
        // Only while the type is still to come: every type load suspends the program.
        if (!set) vm.CreateTypeLoadRequest().Enable();
        // An agent that waited holds the program until this resume; one
        // that did not lets it run on.
        try {
            vm.Resume();
        } catch (VMNotSuspendedException) {
        }
        while (true) {
            EventSet events = vm.GetNextEventSet();
            foreach (Event e in events.Events) {
                if (e is TypeLoadEvent && !set) {
                    TypeMirror type = ((TypeLoadEvent)e).Type;
                    if (type.GetSourceFiles().Any(f => Path.GetFileName(f) == Path.GetFileName(file)))
                        set = SetBreakpoint(vm, type, line);
                } else if (e is StepEvent || (over != null && e is BreakpointEvent && Line(e.Thread) != line)) {
                    // Attached to a running program, Mono's agent reports a
                    // step over that ends on the next line now and then as a
                    // hit of the breakpoint request (on a line it is not
                    // on); the line tells the two apart.
                    over.Disable();
                    Console.WriteLine("stepped to " + Where(e.Thread, local));
                    ResumeAndDetach(vm);
                    return 0;
                } else if (e is BreakpointEvent && over != null) {
                    // The breakpoint again before the step ended: one step
                    // at a time, as an IDE does (the agent refuses a second).
                } else if (e is BreakpointEvent) {
                    Console.WriteLine("hit " + Where(e.Thread, local));
                    if (!step) {
                        ResumeAndDetach(vm);
                        return 0;
                    }
                    // One step over the line, as an IDE's "step over" does.
                    over = vm.CreateStepRequest(e.Thread);
                    over.Depth = StepDepth.Over;
                    over.Size = StepSize.Line;
                    over.Enable();
                } else if (e is VMDeathEvent || e is VMDisconnectEvent) {
                    Console.WriteLine("the program ended before the breakpoint was hit");
                    return 2;
                }
            }
            if (events.SuspendPolicy != SuspendPolicy.None) vm.Resume();
        }
    }

    static void ResumeAndDetach(VirtualMachine vm) {
        vm.Resume();
        try {
            vm.Detach();
            Console.WriteLine("resumed and detached");
        } catch (ObjectDisposedException) {
            // The connection can be gone already (seen under load); the
            // test checks that the game goes on.
            Console.WriteLine("resumed; the connection was closed before the detach");
        }
    }

    static int Line(ThreadMirror thread) { return thread.GetFrames()[0].LineNumber; }

    // "File.cs:LINE in Type.Method, LOCAL = VALUE" of the thread's top frame.
    static string Where(ThreadMirror thread, string local) {
        StackFrame frame = thread.GetFrames()[0];
        LocalVariable variable = frame.Method.GetLocals().First(l => l.Name == local);
        return Path.GetFileName(frame.FileName) + ":" + frame.LineNumber + " in " + frame.Method.DeclaringType.FullName +
               "." + frame.Method.Name + ", " + local + " = " + Describe(frame.GetValue(variable));
    }

    static bool SetBreakpoint(VirtualMachine vm, TypeMirror type, int line) {
        foreach (MethodMirror method in type.GetMethods())
            foreach (Location location in method.Locations)
                if (location.LineNumber == line) {
                    vm.CreateBreakpointRequest(location).Enable();
                    Console.WriteLine("breakpoint set in " + type.FullName + "." + method.Name + " at line " + line);
                    return true;
                }
        return false;
    }

    static string Describe(Value value) {
        if (value is PrimitiveValue) return Convert.ToString(((PrimitiveValue)value).Value);
        if (value is StringMirror) return ((StringMirror)value).Value;
        return value == null ? "null" : value.ToString();
    }
}
