// The development loop's test script: its entry point holds the debugger
// test's breakpoint line, and its behaviour says which build runs (built
// twice, the second with -define:SECOND, for the reload test).
using Quillan.Core;
using Virel;

namespace HotUpdateScripts {

public static class Program {
#if SECOND
    public const string Build = "second";
#else
    public const string Build = "first";
#endif

    public static void RunGame() {
        int answer = 41;
        answer += 1;  // the debugger test's breakpoint
        Log.Print("[DevLoop] RunGame " + Build + " " + answer);
        SceneObject.Create("DevLoop").AddComponent<Ticker>();
    }
}

public class Ticker : VirelBehaviour {
    int frames;

    void Update() {
        int frame = frames++;
        if (frame == 0) Log.Print("[DevLoop] first Update of the " + Program.Build + " build");
        if (frames % 20 == 0) Log.Print("[DevLoop] the " + Program.Build + " build runs");  // the attach test's breakpoint
        if (Input.GetKeyDown("space")) Log.Print("[DevLoop] space went down");
        if (Input.GetKeyUp("space")) Log.Print("[DevLoop] space went up");
    }
}
}
