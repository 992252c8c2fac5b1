// The benchmark's script assembly.
using System.Runtime.CompilerServices;
using Virel;

namespace HotUpdateScripts {

public static class Program {
    // The process figure watches for this line, in the client and under mono.
    public static void RunGame() {
        if (System.Environment.GetEnvironmentVariable("QUILLAN_BENCH_SAY") != null) System.Console.WriteLine("[Bench] RunGame");
    }

    // n calls of a bound host member (through the redirection table).
    public static float Bound(int n) {
        float s = 0;
        for (int i = 0; i < n; ++i) s += Time.deltaTime;
        return s;
    }

    // n calls of a bound member returning a new handle object.
    public static int Handles(int n) {
        int made = 0;
        for (int i = 0; i < n; ++i) if (Quillan.Net.QSocketConfig.Default() != null) made++;
        return made;
    }

    public static int RawHandles(int n) {
        int made = 0;
        for (int i = 0; i < n; ++i) if (Bench.Raw.NewConfig() != null) made++;
        return made;
    }

    // n calls of a plain internal call doing the same host work.
    public static float Raw(int n) {
        float s = 0;
        for (int i = 0; i < n; ++i) s += Bench.Raw.DeltaTime();
        return s;
    }
}

public class Ticker : VirelBehaviour {
    public static int ticks;
    void Update() { ticks++; }
}
}

namespace Bench {
public static class Raw {
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern float DeltaTime();
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern Quillan.Net.QSocketConfig NewConfig();
}
}
