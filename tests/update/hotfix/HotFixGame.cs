// A game script published in two versions: the packaged one says 1, the hot
// fix on the server says 2, so the log shows which assembly the client ran.
using Quillan.Core;

namespace HotUpdateScripts {

public static class Program {
    public static void RunGame() {
#if HOTFIX_V2
        Log.Print("[HotFix] 脚本版本 2");
#else
        Log.Print("[HotFix] 脚本版本 1");
#endif
    }
}

}
