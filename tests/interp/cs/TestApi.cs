// A small API assembly for the domain tests: two internal calls that dispatch
// through the domain's redirection table.
using System.Runtime.CompilerServices;

namespace TestApi {
public static class Native {
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern int Twice(int value);
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern string Echo(string text);
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Fail();
}
}
