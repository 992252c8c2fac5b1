// Scripts that never give the main thread back, for the watchdog and the heap
// limit: RUNAWAY=rungame loops in the entry point, RUNAWAY=start in a
// behaviour's Start, RUNAWAY=allocate keeps every array it allocates;
// RUNAWAY=throw throws on line 27, for the line the trace names.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Quillan.Core;
using Virel;

namespace HotUpdateScripts {

public static class Program {
    public static int spins;
    public static List<byte[]> kept = new List<byte[]>();

    [MethodImpl(MethodImplOptions.NoInlining)]  // so the stack names it
    public static void Spin() {
        while (true) spins++;
    }

    // Code after the throw, so the JIT has a block to move it behind.
    public static int Throw(int n) {
        int sum = 0;
        for (int i = 0; i < n; ++i) sum += i;
        if (sum > 2)
            throw new InvalidOperationException("thrown on line 27");
        Log.Print("[Runaway] not thrown " + sum);
        return sum;
    }

    public static void RunGame() {
        string what = Environment.GetEnvironmentVariable("RUNAWAY") ?? "";
        Log.Print("[Runaway] RunGame " + what);
        if (what == "throw") Throw(5);
        if (what == "rungame") Spin();
        if (what == "start") SceneObject.Create("Runaway").AddComponent<Spinner>();
        if (what == "allocate")
            while (true) kept.Add(new byte[1 << 20]);
    }
}

public class Spinner : VirelBehaviour {
    void Start() {
        Log.Print("[Runaway] Start");
        Program.Spin();
    }
}
}
