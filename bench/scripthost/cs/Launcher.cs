// mono Launcher.exe HotUpdateScripts.dll: the bench's anchor for the process
// figure, the same assembly's RunGame run by plain mono.
using System.Reflection;

static class Launcher {
    static void Main(string[] args) {
        Assembly.LoadFrom(args[0]).GetType("HotUpdateScripts.Program").GetMethod("RunGame").Invoke(null, null);
    }
}
